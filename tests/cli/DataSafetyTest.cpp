// Command-line runs that must neither destroy a file nor touch the chip on
// bad input, and failures that must reach the exit code.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/CommandLineFolder.h"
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
      {"dev-null",
       [](const std::string& p) {
         if (mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
           fs::create_symlink("/dev/null", p);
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

TEST_F(DataSafety, InputWithoutDataNeverReachesTheChip) {
  struct Case {
    const char* file;
    const char* content;
    const char* args;
    const char* text;
  };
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
  };
  for (const Case& c : cases) {
    WriteFile(c.file, c.content);
    const ShellResult r = Torvane(std::string(c.args) + " " + c.file);
    EXPECT_EQ(r.exitCode, 2) << c.args << " " << c.file << "\n" << r.output;
    EXPECT_NE(r.output.find(c.text), std::string::npos) << c.args << "\n" << r.output;
    EXPECT_FALSE(fs::exists(Path("chip.bin"))) << c.args << " " << c.file << " touched the chip";
  }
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

  r = Torvane("--trace /dev/full erase");
  EXPECT_EQ(r.exitCode, 2) << r.output;
  EXPECT_NE(r.output.find("Error: the trace /dev/full is cut short: writing failed: No space"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("Chip erase procedure finished."), std::string::npos) << r.output;
}

TEST_F(DataSafety, CompilerHexNamesAndFormatOption) {
  WriteFile("fw.hex", kFirmware);
  WriteFile("fw.ihx", kFirmware);
  WriteFile("FW.IHEX", kFirmware);
  WriteFile("fw.image", kFirmware);
  ASSERT_EQ(Torvane("--yes --no-protect write fw.ihx").exitCode, 0);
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
