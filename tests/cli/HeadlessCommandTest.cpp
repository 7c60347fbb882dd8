// SPDX-License-Identifier: GPL-2.0-or-later
// End-to-end runs of the torvane binary on the simulated chip.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/CommandLineFolder.h"
#include "tests/support/RunShell.h"

namespace {

namespace fs = std::filesystem;

using RunResult = torvane::testing::ShellResult;
using torvane::testing::RunShell;

using HeadlessCommand = torvane::testing::CommandLineFolder;

// A small program: 32 bytes at 0x0000 and two data bytes at 0x2100.
const char* kFirmware =
    ":10000000020030E4F590F5A075A8FF80FE001122F3\r\n"
    ":1000100044556677889900AABBCCDDEEFF01020348\r\n"
    ":02210000A55ADE\r\n"
    ":00000001FF\r\n";

TEST_F(HeadlessCommand, WriteReadBackAndVerify) {
  WriteFile("fw.hex", kFirmware);
  RunResult r = Torvane("--yes write fw.hex");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Finished writing 2048 code words to program flash."), std::string::npos);
  EXPECT_NE(r.output.find("Chip protect procedure finished."), std::string::npos);

  // A protected chip reads back as 0xFF: read with an erase-free write first.
  r = Torvane("--yes --no-protect write fw.hex");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  r = Torvane("read back.hex");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::string back = ReadFile("back.hex");
  EXPECT_EQ(back.substr(0, 45), ":10000000020030E4F590F5A075A8FF80FE001122F3\r\n");
  // What the file does not cover was written as 0xFF, the erased state.
  EXPECT_NE(back.find(":10210000A55AFFFFFFFFFFFFFFFFFFFFFFFFFFFFDE\r\n"), std::string::npos)
      << "the data EEPROM comes back at 0x2100";
  r = Torvane("read back.bin");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(ReadFile("back.bin").size(), 2048u + 64u + 64u);

  r = Torvane("verify fw.hex");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  WriteFile("other.hex",
            ":0100640012"
            "89"
            "\r\n:00000001FF\r\n");
  r = Torvane("verify other.hex");
  EXPECT_EQ(r.exitCode, 1) << r.output;
  // Only the byte the file holds is compared.
  EXPECT_NE(r.output.find("code flash differs at address 100 (0x0064): chip 0xFF, file 0x12; 1 "
                          "byte differ."),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("Verify: compared 1 byte with other.hex."), std::string::npos);
}

// Fast programming says what it wrote: after the erase only the program's
// bytes that are not 0xFF (32 of its 34); the bytes the file does not cover
// are 0xFF and only read back. A second run without the erase finds
// everything in place and writes nothing.
TEST_F(HeadlessCommand, FastWriteTellsWrittenAndMatchedBytes) {
  WriteFile("fw.hex", kFirmware);
  RunResult r = Torvane("--yes --fast --crystal 12 --sim-write-ms 0.25 --no-protect write fw.hex");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Finished writing 64 bytes to data EEProm."), std::string::npos);
  EXPECT_NE(r.output.find("Fast programming: wrote 32 bytes, 2080 already matched."),
            std::string::npos)
      << r.output;
  r = Torvane("--yes --fast --no-erase --no-protect write fw.hex");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Fast programming: wrote 0 bytes, 2112 already matched."),
            std::string::npos)
      << r.output;
  r = Torvane("--yes --no-protect write fw.hex");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output.find("Fast programming"), std::string::npos) << "normal mode is silent";
  // A board slower than the crystal given fails, and says why.
  r = Torvane("--yes --fast --crystal 24 --sim-crystal 12 write fw.hex");
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("timing violation"), std::string::npos) << r.output;
}

TEST_F(HeadlessCommand, VerifyNamesTheCorruptedAddress) {
  WriteFile("fw.hex", kFirmware);
  ASSERT_EQ(Torvane("--yes --no-protect write fw.hex").exitCode, 0);
  // Same image but byte 0x0005 changed from 0x90 to 0x91.
  WriteFile("bad.hex",
            ":10000000020030E4F591F5A075A8FF80FE001122F2\r\n"
            ":1000100044556677889900AABBCCDDEEFF01020348\r\n"
            ":02210000A55ADE\r\n:00000001FF\r\n");
  const RunResult r = Torvane("verify bad.hex");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("differs at address 5 (0x0005): chip 0x90, file 0x91; 1 byte differ"),
            std::string::npos)
      << r.output;
}

struct FailureCase {
  const char* args;
  int exitCode;
  const char* text;
};

TEST_F(HeadlessCommand, FailuresGiveTheirTextAndExitCode) {
  WriteFile("fw.hex", kFirmware);
  const FailureCase cases[] = {
      {"--sim-fault no-chip-high read out.hex", 1, "Could not initialize device !!!"},
      {"--sim-fault no-chip-low erase", 1, "Could not initialize device !!!"},
      // A chip of another kind in the socket: a line with the failure names
      // the chips that would not answer as the chosen one.
      {"--sim-chip at89s52 read out.hex", 1,
       "\nNo chip answered as an AT89S8252. If the socket holds an AT89S51 or AT89S52, choose it "
       "with --chip (or --chip auto), or in Options \u2192 Chip.\n"},
      {"--sim-chip at89s8252 --chip at89s51 --yes erase", 1,
       "\nNo chip answered as an AT89S51. If the socket holds an AT89S8252, choose it with --chip, "
       "or in Options \u2192 Chip.\n"},
      {"--yes --sim-fault bad-cell:code:100 write fw.hex", 1,
       "Error writing code word #100 to program flash."},
      {"--yes --sim-fault bad-cell:data:3 --no-protect write fw.hex", 1,
       "Error writing word #3 to data EEProm."},
      {"--sim-fault port-forbidden protect", 2, "group lp"},
      // The error line carries a long text whole.
      {"--sim-fault port-missing erase", 2,
       "Error: Fatal error: No parallel port at /dev/parport0. Load the kernel modules "
       "parport_pc and ppdev (modprobe parport_pc ppdev).\n"},
      {"--yes write missing.hex", 2, "missing.hex"},
      {"write fw.hex", 2, "--yes"},
      {"--port /dev/parport7 read x.hex --bogus", 2, "unknown option"},
  };
  for (const auto& c : cases) {
    const RunResult r = Torvane(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args << "\n" << r.output;
    const std::size_t at = r.output.find(c.text);
    EXPECT_NE(at, std::string::npos) << c.args << "\n" << r.output;
    // Said once: the status after a box does not repeat it.
    EXPECT_EQ(r.output.find(c.text, at + 1), std::string::npos) << c.args << " said twice\n"
                                                                << r.output;
  }
}

TEST_F(HeadlessCommand, MissingParallelPortIsAUsageError) {
  // Real ppdev, a node that does not exist.
  const std::string command = "cd '" + dir_.string() +
                              "' && '" TORVANE_BINARY
                              "' --port /dev/parport7 erase </dev/null 2>&1";
  const RunResult r = RunShell(command);
  EXPECT_EQ(r.exitCode, 2) << r.output;
  EXPECT_NE(r.output.find("/dev/parport7"), std::string::npos) << r.output;
}

TEST_F(HeadlessCommand, TraceHoldsTheStartSequence) {
  const RunResult r = Torvane("--trace trace.txt --no-code --no-data read out.bin");
  ASSERT_EQ(r.exitCode, 2) << r.output;
  // Neither memory: refused before the chip or the trace is touched.
  EXPECT_EQ(ReadFile("trace.txt"), "");
  EXPECT_FALSE(std::filesystem::exists(Path("out.bin")));
  const RunResult r2 = Torvane("--trace trace.txt --no-code read out.bin");
  ASSERT_EQ(r2.exitCode, 0) << r2.output;
  std::istringstream lines(ReadFile("trace.txt"));
  std::string line;
  std::vector<std::string> writes;
  while (std::getline(lines, line) && writes.size() < 5) {
    std::istringstream fields(line);
    std::string time, kind, port, value;
    fields >> time >> kind >> port >> value;
    ASSERT_EQ(time.find('.'), time.size() - 4) << line;
    if (kind == "W") writes.push_back(port + " " + value);
  }
  EXPECT_EQ(writes, (std::vector<std::string>{"378 80", "378 82", "378 82", "378 80", "378 82"}));
}

// Runs the program in the fixture's folder with its output on a terminal of
// its own, and collects what it printed there.
RunResult OnATerminal(const std::string& dir, const std::vector<std::string>& args) {
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child < 0) return {-1, ""};
  if (child == 0) {
    std::vector<char*> argv{const_cast<char*>(TORVANE_BINARY)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (chdir(dir.c_str()) == 0) execv(TORVANE_BINARY, argv.data());
    _exit(127);
  }
  RunResult result{-1, ""};
  char buffer[4096];
  for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;) result.output.append(buffer, n);
  close(terminal);
  int status = 0;
  waitpid(child, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// A write at the fixed waits takes about 24 s for the 2 KB layout (on
// virtual time here): a person at a terminal learns of fast mode, a script
// sees nothing new.
TEST_F(HeadlessCommand, SlowJobOnATerminalNamesFastMode) {
  WriteFile("fw.hex", kFirmware);
  const std::vector<std::string> sim = {"--simulate=chip.bin", "--sim-time", "--yes",
                                        "--no-protect"};
  std::vector<std::string> args = sim;
  args.insert(args.end(), {"write", "fw.hex"});
  const RunResult slow = OnATerminal(dir_.string(), args);
  ASSERT_EQ(slow.exitCode, 0) << slow.output;
  EXPECT_NE(slow.output.find("Tip: this write took 29 s at the fixed waits; with --fast --crystal "
                             "MHZ (the target's crystal) it takes about 7 s "
                             "at the chip's own pace (at 3 MHz)."),
            std::string::npos)
      << slow.output;
  const RunResult piped = Torvane("--yes --no-protect write fw.hex");
  ASSERT_EQ(piped.exitCode, 0) << piped.output;
  EXPECT_EQ(piped.output.find("--fast"), std::string::npos) << piped.output;
  args = sim;
  args.insert(args.end(), {"--fast", "--crystal", "12", "write", "fw.hex"});
  const RunResult fast = OnATerminal(dir_.string(), args);
  ASSERT_EQ(fast.exitCode, 0) << fast.output;
  EXPECT_EQ(fast.output.find("Tip:"), std::string::npos) << fast.output;
  args = sim;
  args.insert(args.end(), {"read", "back.hex"});
  const RunResult read = OnATerminal(dir_.string(), args);
  ASSERT_EQ(read.exitCode, 0) << read.output;
  EXPECT_NE(read.output.find("Tip: this read took 13 s"), std::string::npos) << read.output;
  args = sim;
  args.insert(args.end(), {"--no-code", "write", "fw.hex"});
  const RunResult small = OnATerminal(dir_.string(), args);
  ASSERT_EQ(small.exitCode, 0) << small.output;
  EXPECT_EQ(small.output.find("Tip:"), std::string::npos) << "64 bytes are quick\n" << small.output;
}

// An 8252.ini that is there but cannot be read leaves the defaults, and the
// command line says so instead of going on silently.
TEST_F(HeadlessCommand, UnreadableSettingsFileIsNoted) {
  const auto note = [](const std::string& why) {
    return "Note: 8252.ini cannot be read (" + why + "); the defaults are in use.";
  };
  fs::create_directory(Path("8252.ini"));
  RunResult r = Torvane("erase");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find(note("it is a folder")), std::string::npos) << r.output;
  fs::remove(Path("8252.ini"));
  ASSERT_EQ(mkfifo(Path("8252.ini").c_str(), 0666), 0);
  r = Torvane("erase");
  EXPECT_NE(r.output.find(note("it is no regular file")), std::string::npos) << r.output;
  fs::remove(Path("8252.ini"));
  WriteFile("8252.ini", std::string("\1\1\1\0\1\1\0\0", 8));
  chmod(Path("8252.ini").c_str(), 0);
  // Root reads every file: the run drops to nobody then.
  const std::string as =
      geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  r = Torvane("--simulate=/tmp/torvane-nobody-" + std::to_string(getpid()) + ".bin erase", as);
  std::filesystem::remove("/tmp/torvane-nobody-" + std::to_string(getpid()) + ".bin");
  EXPECT_NE(r.output.find(note("Permission denied")), std::string::npos) << r.output;
  chmod(Path("8252.ini").c_str(), 0644);
  r = Torvane("erase");
  EXPECT_EQ(r.output.find("Note:"), std::string::npos) << "a readable file: " << r.output;
}

}  // namespace
