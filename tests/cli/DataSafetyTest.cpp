// SPDX-License-Identifier: GPL-2.0-or-later
// Command-line runs that must neither destroy a file nor touch the chip on
// bad input, and failures that must reach the exit code.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "tests/support/CommandLineFolder.h"
#include "tests/support/DeviceNode.h"
#include "tests/support/RunShell.h"
#include "tests/support/Unprivileged.h"

namespace {

namespace fs = std::filesystem;
using torvane::testing::RunShell;
using torvane::testing::ShellResult;

const char* kFirmware =
    ":10000000020030E4F590F5A075A8FF80FE001122F3\r\n"
    ":02210000A55ADE\r\n"
    ":00000001FF\r\n";

class DataSafety : public torvane::testing::CommandLineFolder {
 protected:
  // The type bits of what stands at the name, links not followed.
  mode_t KindOf(const std::string& name) {
    struct stat st {};
    if (lstat(Path(name).c_str(), &st) != 0) return 0;
    return st.st_mode & S_IFMT;
  }
};

struct ForeignOutput {
  const char* name;
  void (*make)(const std::string& path);
  const char* text;
};

TEST_F(DataSafety, ReadLeavesWhatIsNotARegularFile) {
  const ForeignOutput cases[] = {
      // Only root makes a device node; without one the case is left out.
      {"dev-null",
       [](const std::string& p) {
         torvane::testing::MakeDeviceNode(p, torvane::testing::kNullDevice);
       },
       "is a device, FIFO or socket"},
      {"pipe", [](const std::string& p) { mkfifo(p.c_str(), 0666); },
       "is a device, FIFO or socket"},
      {"out", [](const std::string& p) { fs::create_symlink("/proc/self/fd/1", p); },
       "is a device, FIFO or socket"},
      {"dangling.hex", [](const std::string& p) { fs::create_symlink("nowhere.hex", p); },
       "link to a file that does not exist"},
      {"ro.hex",
       [](const std::string& p) {
         std::ofstream(p) << "kept";
         chmod(p.c_str(), 0444);
       },
       "is read-only"},
  };
  for (const auto& c : cases) {
    c.make(Path(c.name));
    if (!fs::exists(fs::symlink_status(Path(c.name)))) continue;
    const mode_t before = KindOf(c.name);
    const ShellResult r = Torvane(std::string("read ") + c.name);
    EXPECT_EQ(r.exitCode, 2) << c.name << "\n" << r.output;
    EXPECT_NE(r.output.find(c.text), std::string::npos) << c.name << "\n" << r.output;
    EXPECT_EQ(KindOf(c.name), before) << c.name << " was replaced";
  }
  EXPECT_EQ(ReadFile("ro.hex"), "kept");
  EXPECT_FALSE(fs::exists(Path("nowhere.hex"))) << "no file made at the dangling link's end";
}

TEST_F(DataSafety, FifoAsTheInputIsRefusedAtOnce) {
  ASSERT_EQ(mkfifo(Path("fw.hex").c_str(), 0666), 0);
  // Were the open to wait for a writer, the timeout ends it.
  const ShellResult r = Torvane("--yes write fw.hex", "timeout 20 ");
  EXPECT_EQ(r.exitCode, 2) << r.output;
  EXPECT_NE(r.output.find("Error: fw.hex is a device, FIFO or socket, not a file; give an image "
                          "file."),
            std::string::npos)
      << r.output;
  EXPECT_FALSE(fs::exists(Path("chip.bin")));
}

// A HEX data record of count bytes from value on at address.
std::string Record(unsigned address, unsigned count, unsigned value) {
  char text[600];
  int n = std::snprintf(text, sizeof text, ":%02X%04X00", count, address);
  unsigned sum = count + (address >> 8) + (address & 0xFF);
  for (unsigned i = 0; i < count; ++i) {
    n += std::snprintf(text + n, sizeof text - n, "%02X", (value + i) & 0xFF);
    sum += value + i;
  }
  std::snprintf(text + n, sizeof text - n, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
  return text;
}

// Input the chip must never see: a file without data, nothing selected, a
// record past the layout, a binary of no layout's size, a damaged HEX file,
// an output that cannot be written. Each is refused (exit 2) before the
// chip is touched, and a file that was there keeps its bytes.
TEST_F(DataSafety, InputWithoutDataNeverReachesTheChip) {
  struct Case {
    const char* file;
    std::optional<std::string> content;  // nothing: the file is not made
    const char* args;
    const char* text;
    bool boxesOffInTheSettings = false;
  };
  const std::string end = ":00000001FF\r\n";
  const std::string first = Record(0x0000, 16, 0x10), second = Record(0x0010, 16, 0x20);
  const std::string fullChip(10240, '\x02');
  const Case cases[] = {
      {"e.hex", "", "--yes write", "e.hex holds no data for the code flash or the data EEPROM"},
      {"notes.hex", "just some text\nno records here\n", "--yes write",
       "notes.hex holds no data for the code flash or the data EEPROM"},
      {"e.bin", "", "--yes write", "e.bin holds no data for the code flash or the data EEPROM"},
      {"e.hex", "", "verify", "e.hex holds no data"},
      {"e.hex", "", "--full-chip --yes write", "e.hex holds no data"},
      {"e.hex", "", "--full-chip verify", "e.hex holds no data"},
      {"data.hex", ":02210000A55ADE\r\n:00000001FF\r\n", "--yes --no-data write",
       "data.hex holds no data for the code flash"},
      {"fw.hex", kFirmware, "--yes --no-code --no-data write",
       "nothing selected: turn on --code or --data"},
      {"fw.hex", kFirmware, "--no-code --no-data verify",
       "nothing selected: turn on --code or --data"},
      {"backup.bin", "old backup", "--no-code --no-data read",
       "Error: nothing selected: turn on --code or --data"},
      {"backup.hex", "old backup", "read", "Error: nothing selected: turn on --code or --data",
       true},
      {"''", std::nullopt, "read", "Error: cannot write \"\": name the file"},
      {"none/back.hex", std::nullopt, "read", "the folder none does not exist"},
      {"past.hex", Record(0x07F8, 16, 0x30) + end, "--yes write",
       "past.hex: Loading Error: Invalid adress !"},
      {"past.hex", Record(0x1FF8, 16, 0x30) + end, "--full-chip verify",
       "past.hex: Loading Error: Invalid adress !"},
      {"full.bin", fullChip, "--yes write",
       "full.bin holds 10240 bytes, which fits no memory without --full-chip: a binary image "
       "holds up to 2048 bytes of code flash from address 0, or 2112 or 2176 bytes; 10240 bytes "
       "fit the whole chip: add --full-chip."},
      {"full.bin", fullChip, "--yes --no-code write",
       "a binary image holds up to 64 bytes of data EEPROM from address 0, or 2112, 2176 or 2048 "
       "bytes; 10240 bytes fit the whole chip"},
      {"huge.bin", std::string(65536, '\x02'), "verify", "holds 65536 bytes"},
      {"long.bin", std::string(4096, '\x02'), "verify",
       "long.bin holds 4096 bytes, which fits no memory without --full-chip"},
      {"between.bin", std::string(2100, '\x02'), "--yes write", "holds 2100 bytes"},
      {"odd.bin", std::string(9000, '\x02'), "--full-chip --yes write",
       "odd.bin holds 9000 bytes, which fits no memory of the whole chip: a binary image holds up "
       "to 8192 bytes of code flash from address 0, or 10240 bytes."},
      {"data.bin", std::string(2100, '\x02'), "--full-chip --no-code verify",
       "up to 2048 bytes of data EEPROM from address 0, or 10240 or 8192 bytes"},
      {"colon.hex", first + second.substr(1) + end, "--yes write",
       "colon.hex: line 2 is not a record (a lost colon, or text between records)"},
      {"junk.hex", first + "made by hand\r\n" + second + end, "verify",
       "junk.hex: line 2 is not a record"},
      {"nul.hex", first + std::string(4, '\0') + "\r\n" + second + end, "--yes write",
       "nul.hex: line 2 is not a record"},
      {"tail.hex", first + second.substr(0, 43) + "xy\r\n" + end, "--yes write",
       "tail.hex: line 2 holds text after its record"},
      {"one.hex", first + second.substr(0, 43) + "x\r\n" + end, "--yes write",
       "one.hex: line 2 holds text after its record"},
      {"cut.hex", first + second, "--yes write",
       "cut.hex: no end record: the file may be cut short"},
      {"cut.hex", first + second, "--full-chip verify", "cut.hex: no end record"},
  };
  for (const Case& c : cases) {
    if (c.content) WriteFile(c.file, *c.content);
    if (c.boxesOffInTheSettings) WriteFile("8252.ini", std::string("\1\1\1\0\0\0\0\0", 8));
    const ShellResult r = Torvane(std::string(c.args) + " " + c.file);
    fs::remove(Path("8252.ini"));
    EXPECT_EQ(r.exitCode, 2) << c.args << " " << c.file << "\n" << r.output;
    EXPECT_NE(r.output.find(c.text), std::string::npos) << c.args << "\n" << r.output;
    EXPECT_FALSE(fs::exists(Path("chip.bin"))) << c.args << " " << c.file << " touched the chip";
    if (c.content) {
      EXPECT_EQ(ReadFile(c.file), *c.content) << c.args << " " << c.file;
    }
  }
}

// The settings, the simulated chip's state and its lock are never replaced
// by an image or a trace.
TEST_F(DataSafety, OwnFilesAreNeitherOutputsNorTraces) {
  WriteFile("fw.hex", kFirmware);
  ASSERT_EQ(Torvane("--yes --no-protect write fw.hex").exitCode, 0);
  const std::string settings("\1\1\1\0\1\1\0\0", 8);
  WriteFile("8252.ini", settings);
  const std::string state = ReadFile("chip.bin");
  struct Case {
    const char* args;
    const char* text;
  };
  const Case cases[] = {
      {"read 8252.ini", "Error: 8252.ini is the settings file; name another file"},
      {"read ./8252.ini", "is the settings file"},
      {"--trace 8252.ini erase",
       "Error: the trace file 8252.ini is the settings file; name "
       "another trace file."},
      {"read chip.bin", "Error: chip.bin is the simulated chip's state file"},
      {"--trace chip.bin read out.hex", "the trace file chip.bin is the simulated chip's state"},
      {"read chip.bin.lock", "is the simulated chip's lock file"},
      {"--trace chip.bin.lock erase", "the trace file chip.bin.lock is the simulated chip's lock"},
  };
  for (const Case& c : cases) {
    const ShellResult r = Torvane(c.args);
    EXPECT_EQ(r.exitCode, 2) << c.args << "\n" << r.output;
    EXPECT_NE(r.output.find(c.text), std::string::npos) << c.args << "\n" << r.output;
    EXPECT_EQ(ReadFile("8252.ini"), settings) << c.args;
    EXPECT_EQ(ReadFile("chip.bin"), state) << c.args;
  }
  EXPECT_FALSE(fs::exists(Path("out.hex")));
}

// The window opens its trace at start: the same refusal, before it opens
// (the timeout ends a window that opened instead).
TEST_F(DataSafety, TheWindowRefusesATraceOnItsOwnFiles) {
  const std::string settings("\1\1\1\0\1\1\0\0", 8);
  WriteFile("8252.ini", settings);
  const auto [exitCode, output] =
      torvane::testing::RunShell("cd '" + Path("") +
                                 "' && QT_QPA_PLATFORM=offscreen timeout 10 '" TORVANE_BINARY
                                 "' --simulate=chip.bin --sim-time --trace 8252.ini 2>&1");
  EXPECT_EQ(exitCode, 2) << output;
  EXPECT_NE(output.find("the trace file 8252.ini is the settings file"), std::string::npos)
      << output;
  EXPECT_EQ(ReadFile("8252.ini"), settings);
}

TEST_F(DataSafety, TraceNamedLikeTheCommandsFileIsRefused) {
  WriteFile("fw.hex", kFirmware);
  fs::create_symlink("fw.hex", Path("alias.hex"));
  for (const char* args : {"--trace fw.hex --yes write fw.hex", "--trace alias.hex verify fw.hex",
                           "--trace fw.hex read fw.hex", "--trace new.hex read ./new.hex"}) {
    const ShellResult r = Torvane(args);
    EXPECT_EQ(r.exitCode, 2) << args << "\n" << r.output;
    EXPECT_NE(r.output.find("name another trace file"), std::string::npos) << r.output;
    EXPECT_EQ(ReadFile("fw.hex"), kFirmware) << args;
  }
  EXPECT_FALSE(fs::exists(Path("chip.bin")));
}

TEST_F(DataSafety, TraceGoesToAFifoAsItIsAndAFailedOneIsReported) {
  ASSERT_EQ(mkfifo(Path("live").c_str(), 0666), 0);
  // The reader is there before the run; an erase traces a few kilobytes,
  // well within what the FIFO holds.
  const int reader = open(Path("live").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ShellResult r = Torvane("--trace live erase");
  std::string got;
  char buffer[4096];
  for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;) got.append(buffer, n);
  close(reader);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(KindOf("live"), S_IFIFO);
  EXPECT_NE(got.find(" W 378 "), std::string::npos) << got;

  if (!torvane::testing::MakeDeviceNode(Path("full"), torvane::testing::kFullDevice)) return;
  r = Torvane("--trace full erase");
  EXPECT_EQ(r.exitCode, 2) << r.output;
  EXPECT_NE(r.output.find("Error: the trace full is cut short: writing failed: No space"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("Chip erase procedure finished."), std::string::npos) << r.output;
  EXPECT_EQ(KindOf("full"), S_IFCHR) << "a device is written, never replaced";
}

TEST_F(DataSafety, CompilerHexNamesAndFormatOption) {
  WriteFile("fw.hex", kFirmware);
  WriteFile("fw.ihx", kFirmware);
  WriteFile("FW.IHEX", kFirmware);
  WriteFile("fw.image", kFirmware);
  ASSERT_EQ(Torvane("--yes --no-protect write fw.ihx").exitCode, 0);
  // Read as a binary, the HEX text is a short program that differs from the
  // chip.
  struct Case {
    const char* args;
    int exitCode;
  };
  for (const Case& c : {Case{"verify fw.hex", 0}, Case{"verify FW.IHEX", 0},
                        Case{"--format hex verify fw.image", 0}, Case{"verify fw.image", 1},
                        Case{"--format bin verify fw.hex", 1}}) {
    const ShellResult r = Torvane(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args << "\n" << r.output;
  }
  ASSERT_EQ(Torvane("--format bin read back.hex").exitCode, 0);
  EXPECT_EQ(ReadFile("back.hex").size(), 2048u + 64u + 64u);
  EXPECT_EQ(ReadFile("back.hex").substr(0, 3), std::string("\x02\x00\x30", 3));
  ASSERT_EQ(Torvane("read back.ihx").exitCode, 0);
  EXPECT_EQ(ReadFile("back.ihx").substr(0, 45), ":10000000020030E4F590F5A075A8FF80FE001122F3\r\n");
  EXPECT_EQ(Torvane("--format ihx read x").exitCode, 2);
}

TEST_F(DataSafety, HugePortNumberIsRefusedNotACrash) {
  const ShellResult r = RunShell("'" TORVANE_BINARY "' --port /dev/parport2147483648 erase 2>&1");
  EXPECT_EQ(r.exitCode, 2) << r.output;
  EXPECT_NE(r.output.find("unknown port '/dev/parport2147483648'"), std::string::npos) << r.output;
}

TEST_F(DataSafety, ControlCharactersInNamesAreShownEscaped) {
  const ShellResult r = Torvane("--yes write 'a\x1b[2Jb\nc.hex'");
  EXPECT_EQ(r.exitCode, 2) << r.output;
  EXPECT_NE(r.output.find("a\\e[2Jb\\nc.hex"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find('\x1b'), std::string::npos) << "a raw escape reached the terminal";
  const ShellResult bad = Torvane("'--bogus\x1b[31m'");
  EXPECT_EQ(bad.output.find('\x1b'), std::string::npos) << bad.output;
}

TEST_F(DataSafety, FailedSaveOfTheSimulatedChipFailsTheRun) {
  WriteFile("fw.hex", kFirmware);
  ASSERT_EQ(Torvane("--yes --no-protect write fw.hex").exitCode, 0);
  const std::string saved = ReadFile("chip.bin");
  // A folder the run may not write into: as root, the run drops to nobody.
  fs::permissions(dir_, fs::perms(0555));
  const std::string as =
      geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  const ShellResult r = Torvane("erase", as);
  fs::permissions(dir_, fs::perms(0755));
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("Cannot save the simulated chip to " + Path("chip.bin")),
            std::string::npos)
      << r.output;
  EXPECT_EQ(ReadFile("chip.bin"), saved);
}

TEST_F(DataSafety, SecondProgramOnOneSimulatedChipIsTurnedAwayLikeABusyPort) {
  // The first program holds the lock for the whole of its operation; the
  // test stands in for it.
  const int fd = open(Path("chip.bin.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  const ShellResult busy = Torvane("erase");
  close(fd);
  EXPECT_EQ(busy.exitCode, 2) << busy.output;
  EXPECT_NE(busy.output.find("The simulated chip " + Path("chip.bin") +
                             " is in use by another Torvane program."),
            std::string::npos)
      << busy.output;
  EXPECT_FALSE(fs::exists(Path("chip.bin")));
  EXPECT_EQ(Torvane("erase").exitCode, 0) << "free again once the first one ends";
}

}  // namespace
