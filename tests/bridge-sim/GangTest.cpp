// SPDX-License-Identifier: GPL-2.0-or-later
// Several boards at once, each a torvane-bridge-sim running the real
// firmware: the same job on every board's chip, a faulted board that stops
// no other, and --repeat going on by itself on each board.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "clock/VirtualClock.h"
#include "sim/SimulatedChip.h"
#include "tests/bridge-sim/BridgeSimProcess.h"
#include "tests/support/JsonLine.h"
#include "tests/support/RunShell.h"
#include "tests/support/SpawnedProgram.h"
#include "tests/support/TempFolder.h"

namespace torvane::testing {
namespace {

constexpr const char* kImage = ":0400000012345678E8\r\n:00000001FF\r\n";

// The boards' simulators, each with its chip's state in its own folder.
struct Boards {
  explicit Boards(const std::vector<std::vector<std::string>>& args) {
    for (std::vector<std::string> a : args) {
      a.push_back("--simulate=chip.bin");
      sims.push_back(std::make_unique<BridgeSim>(a));
    }
  }
  std::string BridgeOptions() const {
    std::string options = "--access bridge";
    for (const auto& sim : sims) options += " --bridge " + sim->Port();
    return options;
  }
  // Stops each board's simulator; its chip as it saved it.
  std::unique_ptr<SimulatedChip> StoppedChip(std::size_t board) {
    sims[board]->Stop();
    auto chip = std::make_unique<SimulatedChip>(clock);
    std::string error;
    chip->LoadState(sims[board]->Folder() + "/chip.bin", error);
    return chip;
  }

  VirtualClock clock;
  std::vector<std::unique_ptr<BridgeSim>> sims;
};

// Lines of the output that name the board.
std::string LinesOf(const std::string& out, const std::string& board) {
  std::string lines;
  std::size_t at = 0;
  while (at < out.size()) {
    const std::size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end == std::string::npos ? end : end - at);
    if (line.rfind(board + ": ", 0) == 0) lines += line.substr(board.size() + 2) + "\n";
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

// Three boards, the second one's chip with a cell that does not take its
// byte, each chip numbered from one shared file and logged: the other two
// are written in full with numbers of their own, the exit code is 1, each
// line names its board, and the faulted board's number is logged as failed
// and is on no chip.
TEST(Gang, AFaultedBoardStopsNoOther) {
  Boards boards({{}, {"--sim-fault", "bad-cell:code:2"}, {}});
  for (const auto& sim : boards.sims) ASSERT_FALSE(sim->Port().empty()) << sim->Stop();
  TempFolder folder;
  std::ofstream(folder / "fw.hex") << kImage;
  const ShellResult run = RunShell(
      "cd '" + folder.Path().string() + "' && '" TORVANE_CLI "' " + boards.BridgeOptions() +
      " --fast --no-protect --yes --serial 0x7FC:4 --serial-file numbers --serial-start 1000 "
      "--log log.jsonl write fw.hex 2>&1");
  EXPECT_EQ(run.exitCode, 1) << run.output;
  // Each board's log line by its port.
  std::map<std::string, std::map<std::string, std::string>> logged;
  std::ifstream log(folder / "log.jsonl");
  for (std::string line; std::getline(log, line);) {
    const auto fields = JsonLine::Parse(line);
    ASSERT_TRUE(fields) << line;
    logged[fields->at("port")] = *fields;
  }
  EXPECT_EQ(logged.size(), 3u);
  std::set<std::string> numbers;
  for (std::size_t b = 0; b < 3; ++b) {
    const std::string& port = boards.sims[b]->Port();
    const std::string lines = LinesOf(run.output, port);
    const bool faulted = b == 1;
    EXPECT_EQ(lines.find("wrote 4 bytes from fw.hex") != std::string::npos, !faulted)
        << "board " << b << ":\n"
        << run.output;
    EXPECT_EQ(lines.find("Error") != std::string::npos, faulted) << "board " << b << ":\n"
                                                                 << run.output;
    ASSERT_EQ(logged.count(port), 1u) << port;
    const auto& line = logged[port];
    EXPECT_EQ(line.at("outcome"), faulted ? "failed" : "done") << port;
    const std::string number = line.at("serial");
    EXPECT_TRUE(numbers.insert(number).second) << "number " << number << " twice";
    const auto chip = boards.StoppedChip(b);
    EXPECT_EQ(chip->Code(0), 0x12) << "board " << b;
    EXPECT_EQ(chip->Code(3), faulted ? 0xFF : 0x78) << "board " << b;
    // The number, least significant byte first, at the top of the 2 KB.
    const unsigned held = chip->Code(0x7FC) | chip->Code(0x7FD) << 8;
    EXPECT_EQ(held, faulted ? 0xFFFFu : std::stoul(number)) << "board " << b;
  }
  EXPECT_EQ(numbers, (std::set<std::string>{"1000", "1001", "1002"}));
}

// A program on a pseudo-terminal of its own, as a person at a terminal runs
// it: what it draws, and Ctrl+C typed at it.
class OnTerminal {
 public:
  OnTerminal(const std::string& folder, std::vector<std::string> args) {
    terminal_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal_ < 0 || grantpt(terminal_) != 0 || unlockpt(terminal_) != 0) return;
    const std::string side = ptsname(terminal_);
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      const int own = open(side.c_str(), O_RDWR);
      for (int fd : {0, 1, 2}) dup2(own, fd);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
      if (chdir(folder.c_str()) != 0) _exit(127);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  ~OnTerminal() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (terminal_ >= 0) close(terminal_);
  }
  // Reads what it draws until seen holds, or 60 s.
  bool Await(const std::function<bool(const std::string&)>& seen) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!seen(drawn_) && std::chrono::steady_clock::now() < end) ReadSome(100);
    return seen(drawn_);
  }
  void Type(const std::string& keys) {
    if (write(terminal_, keys.data(), keys.size()) < 0) return;
  }
  // Its exit code, after reading what is left.
  int Wait() {
    while (ReadSome(20000)) {
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string& Drawn() const { return drawn_; }

 private:
  bool ReadSome(int ms) {
    pollfd wait{terminal_, POLLIN, 0};
    if (poll(&wait, 1, ms) != 1) return false;
    char buffer[4096];
    const ssize_t n = read(terminal_, buffer, sizeof buffer);
    if (n <= 0) return false;  // EIO once the program's side is closed
    drawn_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  int terminal_ = -1;
  pid_t pid_ = -1;
  std::string drawn_;
};

// Two boards with --repeat at a terminal: the first gets a second chip, the
// second keeps its one, each going on by itself. Ctrl+C reaches the gang and
// every board's run at once (one process group), and each board's run still
// ends after its chip under way rather than at once; the last drawing has a
// line per board.
TEST(Gang, CtrlCAtATerminalEndsEachBoardAfterItsChip) {
  TempFolder folder;
  std::ofstream(folder / "fw.hex") << kImage;
  PutInSocket(folder / "socket0", "a1");
  PutInSocket(folder / "socket1", "b1");
  Boards boards({{"--sim-socket", folder / "socket0"}, {"--sim-socket", folder / "socket1"}});
  for (const auto& sim : boards.sims) ASSERT_FALSE(sim->Port().empty()) << sim->Stop();
  const std::string first = boards.sims[0]->Port(), second = boards.sims[1]->Port();
  OnTerminal run(folder / "",
                 {TORVANE_CLI, "--access", "bridge", "--bridge", first, "--bridge", second,
                  "--fast", "--no-protect", "--yes", "--repeat", "write", "fw.hex"});
  const std::string prompt = ": Put in the next chip (Ctrl+C ends)";
  ASSERT_TRUE(run.Await([&](const std::string& drawn) {
    return drawn.find(first + prompt) != std::string::npos &&
           drawn.find(second + prompt) != std::string::npos;
  })) << run.Drawn();
  PutInSocket(folder / "socket0", "a2");
  ASSERT_TRUE(run.Await([&](const std::string& drawn) {
    return drawn.find(first + ": #2 done, ") != std::string::npos;
  })) << run.Drawn();
  run.Type("\x03");
  EXPECT_EQ(run.Wait(), 0) << run.Drawn();
  const std::string& drawn = run.Drawn();
  const std::string last = drawn.substr(drawn.rfind("\x1b[2A"));
  EXPECT_NE(last.find(first + ": Chips written: 2 done, 0 failed."), std::string::npos) << drawn;
  EXPECT_NE(last.find(second + ": Chips written: 1 done, 0 failed."), std::string::npos) << drawn;
  EXPECT_EQ(boards.StoppedChip(0)->Code(3), 0x78);
}

}  // namespace
}  // namespace torvane::testing
