// SPDX-License-Identifier: GPL-2.0-or-later
// The boards a gang runs on and each board's own arguments.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "cli/GangRun.h"
#include "tests/support/FakeSerialPorts.h"
#include "tests/support/RunShell.h"
#include "tests/support/SpawnedProgram.h"
#include "tests/support/TempFolder.h"

namespace torvane::testing {
namespace {

using Strings = std::vector<std::string>;

LaunchOptions Parsed(const Strings& args) {
  LaunchOptions options;
  std::string error;
  EXPECT_TRUE(ParseCommandLine(args, options, error)) << error;
  return options;
}

FakeSerialPorts::Port UsbPort(const char* path, std::uint16_t vendor, std::uint16_t product) {
  FakeSerialPorts::Port port;
  port.info.path = path;
  port.info.usb = true;
  port.info.vendorId = vendor;
  port.info.productId = product;
  return port;
}

// "all" is every port with a bridge board's USB IDs, and only those: opening
// any other port would reset whatever is behind it.
TEST(GangBoards, AllIsEveryBridgeBoardByItsUsbIds) {
  FakeSerialPorts ports(
      {UsbPort("/dev/ttyACM0", 0x2341, 0x0043), UsbPort("/dev/ttyACM1", 0x1234, 1),
       UsbPort("/dev/ttyUSB0", 0x1A86, 0x7523), UsbPort("/dev/ttyUSB1", 0x0403, 0x6001),
       UsbPort("/dev/ttyUSB2", 0x0403, 0x6015)});
  std::string error;
  EXPECT_EQ(GangBoards(Parsed({"--access", "bridge", "--bridge", "all", "erase"}), ports, error),
            (Strings{"/dev/ttyACM0", "/dev/ttyUSB0", "/dev/ttyUSB1"}));
  EXPECT_TRUE(error.empty());
}

TEST(GangBoards, AllWithNoBoardSaysSo) {
  FakeSerialPorts ports({UsbPort("/dev/ttyACM1", 0x1234, 1)});
  std::string error;
  EXPECT_TRUE(
      GangBoards(Parsed({"--access", "bridge", "--bridge", "all", "erase"}), ports, error).empty());
  EXPECT_NE(error.find("no bridge board was found"), std::string::npos) << error;
}

TEST(GangBoards, NamedBoardsAreTakenAsGiven) {
  FakeSerialPorts ports({});
  std::string error;
  EXPECT_EQ(GangBoards(Parsed({"--access", "bridge", "--bridge", "/dev/ttyACM3", "--bridge=8573",
                               "erase"}),
                       ports, error),
            (Strings{"/dev/ttyACM3", "8573"}));
}

// Each board's run gets every argument but the --bridge options, in both
// spellings, and its own board last.
TEST(GangBoards, EachBoardRunsWithItselfAlone) {
  const Strings args = {"--access",          "bridge", "--bridge", "/dev/ttyACM0", "--fast",
                        "--bridge=85735313", "--yes",  "write",    "fw.hex"};
  EXPECT_EQ(BoardArgs(args, "85735313"), (Strings{"--access", "bridge", "--fast", "--yes", "write",
                                                  "fw.hex", "--bridge", "85735313"}));
}

// Two boards whose ports do not exist: each run ends with its port error,
// which makes the gang's code 2. On a pipe each line names its board.
TEST(GangRun, PlainLinesNameTheirBoard) {
  const ShellResult run = RunShell("'" TORVANE_BINARY
                                   "' --access bridge --bridge /dev/torvane-none-a --bridge "
                                   "/dev/torvane-none-b erase 2>&1");
  EXPECT_EQ(run.exitCode, 2) << run.output;
  for (const char* board : {"/dev/torvane-none-a", "/dev/torvane-none-b"})
    EXPECT_NE(run.output.find(std::string(board) + ": Error: "), std::string::npos) << run.output;
}

// On a terminal: a line per board, drawn again in place as each board says
// something new.
TEST(GangRun, ATerminalGetsOneLinePerBoard) {
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(grantpt(terminal), 0);
  ASSERT_EQ(unlockpt(terminal), 0);
  const std::string side = ptsname(terminal);
  // A narrow terminal, narrower than the boards' error lines.
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 40;
  ASSERT_EQ(ioctl(terminal, TIOCSWINSZ, &size), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int own = open(side.c_str(), O_RDWR);
    for (int fd : {0, 1, 2}) dup2(own, fd);
    execl(TORVANE_BINARY, TORVANE_BINARY, "--access", "bridge", "--bridge", "/dev/torvane-none-a",
          "--bridge", "/dev/torvane-none-b", "erase", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  std::string out;
  char buffer[4096];
  for (;;) {
    pollfd wait{terminal, POLLIN, 0};
    if (poll(&wait, 1, 20000) != 1) break;
    const ssize_t n = read(terminal, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the program's side is closed
    out.append(buffer, static_cast<std::size_t>(n));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(terminal);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << out;
  // Two lines drawn, then each drawing goes back up over both.
  EXPECT_EQ(out.rfind("/dev/torvane-none-a:\r\n/dev/torvane-none-b:\r\n", 0), 0u) << out;
  EXPECT_NE(out.find("\x1b[2A\r\x1b[K/dev/torvane-none-a: "), std::string::npos) << out;
  const std::size_t last = out.rfind("\x1b[2A");
  ASSERT_NE(last, std::string::npos) << out;
  const std::string final = out.substr(last);
  for (const char* board : {"/dev/torvane-none-a: Error: ", "/dev/torvane-none-b: Error: "})
    EXPECT_NE(final.find(board), std::string::npos) << out;
  // Each line of a drawing fits the width, so none wraps.
  for (std::size_t at = out.find("\x1b[K"); at != std::string::npos;
       at = out.find("\x1b[K", at + 1)) {
    const std::size_t start = at + 3, end = out.find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << out;
    EXPECT_LT(end - start, 40u) << out.substr(start, end - start);
  }
}

// A signal sent to the gang alone (kill, a service manager) is passed on to
// every board's run: here both wait for their boards' hello on terminals
// that never answer, and both stop at once, untouched.
TEST(GangRun, ASignalSentToTheGangReachesEveryBoard) {
  TempFolder folder;
  std::vector<int> boards;
  Strings names;
  std::vector<std::string> args = {TORVANE_BINARY, "--access", "bridge"};
  for (int b = 0; b < 2; ++b) {
    const int board = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(board, 0);
    ASSERT_EQ(grantpt(board), 0);
    ASSERT_EQ(unlockpt(board), 0);
    boards.push_back(board);
    names.push_back(ptsname(board));
    args.insert(args.end(), {"--bridge", names.back()});
  }
  args.insert(args.end(), {"--yes", "erase"});
  SpawnedProgram run(folder / "", args);
  ASSERT_TRUE(run.Started());
  // The hello request is the first thing each board's run sends.
  for (const int board : boards) {
    pollfd request{board, POLLIN, 0};
    EXPECT_EQ(poll(&request, 1, 20000), 1) << run.Output();
  }
  const auto signalledAt = std::chrono::steady_clock::now();
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(), 128 + SIGTERM) << run.Output();
  EXPECT_LT(std::chrono::steady_clock::now() - signalledAt, std::chrono::seconds(2))
      << "the hello waits were not cut short";
  for (const int board : boards) close(board);
  const std::string out = run.Output();
  for (const std::string& name : names)
    EXPECT_NE(out.find(name + ": Interrupted before the chip was touched."), std::string::npos)
        << out;
}

}  // namespace
}  // namespace torvane::testing
