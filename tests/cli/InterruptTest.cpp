// SPDX-License-Identifier: GPL-2.0-or-later
// A signal in the middle of a real-time write on the simulated chip: the
// write stops after a whole frame, the trace ends with the idle value, the
// state file holds what the chip got, and the exit code is 128 + the signal.
// The three signals run side by side, so the test takes one write's opening
// pause.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Starts torvane with args in dir, its output into dir/out.txt, the signals
// at their defaults whatever the test runner ignores, and keepFromIt (a
// descriptor of the test's own) closed for it. -1 when it cannot start.
pid_t Spawn(const fs::path& dir, std::vector<std::string> args, int keepFromIt) {
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addchdir_np(&files, dir.c_str());
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, "out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  posix_spawn_file_actions_addclose(&files, keepFromIt);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, s);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, TORVANE_BINARY, &files, &attributes, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  return pid;
}

// One torvane run writing with the real clock, its trace into a FIFO that
// the test reads; the signal goes out once the first trace block arrives,
// that is in the middle of the code flash.
struct InterruptedRun {
  int signal;
  fs::path dir;
  // When set, the signal goes out once the program has printed this instead.
  const char* signalOnText = nullptr;
  // When set, the write erases this chip first (and the signal is meant for
  // the pause after the erase).
  const char* erasedChip = nullptr;
  std::vector<std::string> extraOptions;
  std::chrono::steady_clock::time_point signalledAt, endedAt;
  pid_t pid = -1;
  int trace = -1;
  std::string traced;
  bool signalled = false;
  bool traceEnded = false;

  void Start() {
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "fw.hex") << ":0400000012345678E8\r\n:00000001FF\r\n";
    ASSERT_EQ(mkfifo((dir / "trace").c_str(), 0600), 0);
    // Reader first, so the program's open never waits or fails.
    trace = open((dir / "trace").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(trace, 0);
    std::vector<std::string> args = {TORVANE_BINARY, "--simulate=chip.bin", "--trace", "trace"};
    if (erasedChip)
      args.insert(args.end(), {"--chip", erasedChip, "--sim-chip", erasedChip, "--erase"});
    else
      args.push_back("--no-erase");
    args.insert(args.end(), extraOptions.begin(), extraOptions.end());
    args.insert(args.end(), {"--no-protect", "--yes", "write", "fw.hex"});
    pid = Spawn(dir, args, trace);
    ASSERT_GT(pid, 0);
  }

  // Reads what the trace has; notes its end.
  void ReadTraceAndSignal() {
    if (!signalled && signalOnText &&
        Slurp(dir / "out.txt").find(signalOnText) != std::string::npos)
      Signal();
    char buffer[65536];
    for (;;) {
      const ssize_t n = read(trace, buffer, sizeof buffer);
      if (n > 0) {
        traced.append(buffer, static_cast<std::size_t>(n));
        if (!signalled && !signalOnText) Signal();
        continue;
      }
      // No writer yet (before the program opens it) reads as an end too.
      if (n == 0 && signalled && !traceEnded) {
        traceEnded = true;
        endedAt = std::chrono::steady_clock::now();
      }
      return;
    }
  }

  void Signal() {
    kill(pid, signal);
    signalled = true;
    signalledAt = std::chrono::steady_clock::now();
  }
};

TEST(Interrupt, SignalDuringARealTimeWriteStopsCleanly) {
  const fs::path base =
      fs::temp_directory_path() / ("torvane-interrupt-" + std::to_string(::getpid()));
  std::vector<InterruptedRun> runs;
  for (int s : {SIGINT, SIGTERM, SIGHUP}) {
    InterruptedRun run;
    run.signal = s;
    run.dir = base / std::to_string(s);
    runs.push_back(run);
  }
  // And one in the pause before the code flash, before any port access.
  InterruptedRun early;
  early.signal = SIGTERM;
  early.dir = base / "early";
  early.signalOnText = "Writing data to AT 89 S 8252";
  runs.push_back(early);
  // And in the pause after the erase, once for each chip: the job ends
  // there, with no word of a write that never ran.
  const std::pair<int, const char*> erasing[] = {
      {SIGINT, "at89s8252"}, {SIGTERM, "at89s51"}, {SIGHUP, "at89s52"}};
  for (const auto& [s, chip] : erasing) {
    InterruptedRun run;
    run.signal = s;
    run.dir = base / ("erase-" + std::string(chip));
    run.signalOnText = "Chip erase procedure finished.";
    run.erasedChip = chip;
    runs.push_back(run);
  }
  for (auto& run : runs) {
    run.Start();
    if (::testing::Test::HasFatalFailure()) return;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    bool allEnded = true;
    std::vector<pollfd> fds;
    for (auto& run : runs) {
      run.ReadTraceAndSignal();
      if (!run.traceEnded) {
        allEnded = false;
        fds.push_back({run.trace, POLLIN, 0});
      }
    }
    if (allEnded) break;
    if (std::chrono::steady_clock::now() > deadline) {
      for (auto& run : runs) kill(run.pid, SIGKILL);
      FAIL() << "a run did not end";
    }
    poll(fds.data(), fds.size(), 20);
  }

  for (auto& run : runs) {
    SCOPED_TRACE("signal " + std::to_string(run.signal) +
                 (run.signalOnText && !run.erasedChip ? " early" : "") +
                 (run.erasedChip ? std::string(" erasing ") + run.erasedChip : ""));
    int status = 0;
    ASSERT_EQ(waitpid(run.pid, &status, 0), run.pid);
    close(run.trace);
    const std::string out = Slurp(run.dir / "out.txt");
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), 128 + run.signal) << out;
    if (run.erasedChip) {
      EXPECT_EQ(out.find("wrote "), std::string::npos) << out;
      const std::string stopText = "Interrupted: the chip holds a partial image; write it again.\n";
      ASSERT_GE(out.size(), stopText.size()) << out;
      EXPECT_EQ(out.substr(out.size() - stopText.size()), stopText) << "the stop's text is last";
      continue;
    }
    if (run.signalOnText) {
      EXPECT_NE(out.find("Interrupted before the chip was touched."), std::string::npos) << out;
      EXPECT_TRUE(run.traced.empty()) << run.traced;
      EXPECT_LT(run.endedAt - run.signalledAt, std::chrono::milliseconds(1500))
          << "the 2 s pause was not cut short";
      EXPECT_FALSE(fs::exists(run.dir / "chip.bin"));
      continue;
    }
    EXPECT_NE(out.find("Interrupted: the chip holds a partial image; write it again."),
              std::string::npos)
        << out;
    // The trace is complete and ends with the idle value.
    ASSERT_FALSE(run.traced.empty());
    EXPECT_EQ(run.traced.back(), '\n');
    const std::size_t lastLine = run.traced.rfind('\n', run.traced.size() - 2) + 1;
    const std::string last = run.traced.substr(lastLine);
    EXPECT_EQ(last.substr(last.find(' ')), " W 378 80\n");
    // The state file is whole: the first bytes written, the data EEPROM and
    // the lock bits untouched.
    const std::string state = Slurp(run.dir / "chip.bin");
    ASSERT_EQ(state.size(), 13u + 8192u + 2048u + 1u);
    EXPECT_EQ(state.substr(0, 13), "TORVANE-SIM1\n");
    EXPECT_EQ(state.substr(13, 4), "\x12\x34\x56\x78");
    EXPECT_EQ(state.substr(13 + 8192, 2048), std::string(2048, '\xFF'));
    EXPECT_EQ(state.back(), '\0');
    EXPECT_EQ(state.substr(13 + 2047, 1), "\xFF") << "stopped before the end of the code flash";
  }
  fs::remove_all(base);
}

// The trace's reader goes away in the middle of a write: a trace cut short,
// told with the trace's name, exit 2, never SIGPIPE's end of the program.
TEST(Interrupt, ATraceReaderThatGoesAwayFailsTheTrace) {
  InterruptedRun run;
  run.signal = 0;
  run.dir = fs::temp_directory_path() / ("torvane-trace-reader-" + std::to_string(::getpid()));
  run.extraOptions = {"--fast", "--crystal", "12"};  // the write need not take long
  run.Start();
  if (::testing::Test::HasFatalFailure()) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  char buffer[4096];
  for (;;) {
    pollfd p{run.trace, POLLIN, 0};
    poll(&p, 1, 20);
    if (read(run.trace, buffer, sizeof buffer) > 0) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(run.pid, SIGKILL);
      FAIL() << "no trace came";
    }
  }
  close(run.trace);
  int status = 0;
  ASSERT_EQ(waitpid(run.pid, &status, 0), run.pid);
  const std::string out = Slurp(run.dir / "out.txt");
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status) << "\n" << out;
  EXPECT_EQ(WEXITSTATUS(status), 2) << out;
  EXPECT_NE(out.find("Error: the trace trace is cut short: its reader went away"),
            std::string::npos)
      << out;
  fs::remove_all(run.dir);
}

// A signal while the bridge's board is awaited: a pseudo-terminal that never
// answers stands for a board without the firmware, whose hello is asked for
// after the first second and given up after 3 s. The run ends at once,
// before the chip was touched, rather than after the 2 s that are left.
TEST(Interrupt, SignalDuringTheBridgesHelloEndsTheRunAtOnce) {
  const fs::path dir = fs::temp_directory_path() / ("torvane-hello-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "fw.hex") << ":0400000012345678E8\r\n:00000001FF\r\n";
  const int board = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(board, 0);
  ASSERT_EQ(grantpt(board), 0);
  ASSERT_EQ(unlockpt(board), 0);
  const std::string port = ptsname(board);
  // Held open here too, so that the board's side reads no hangup before
  // the program opens the port.
  const int held = open(port.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(held, 0);
  const pid_t pid = Spawn(dir,
                          {TORVANE_BINARY, "--access", "bridge", "--bridge", port, "--no-erase",
                           "--no-protect", "--yes", "write", "fw.hex"},
                          board);
  ASSERT_GT(pid, 0);
  // The hello request is the first thing the program sends.
  pollfd request{board, POLLIN, 0};
  const bool asked = poll(&request, 1, 20000) == 1;
  kill(pid, SIGINT);
  const auto signalledAt = std::chrono::steady_clock::now();
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() - signalledAt > std::chrono::seconds(30)) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    usleep(5000);
  }
  const auto took = std::chrono::steady_clock::now() - signalledAt;
  close(held);
  close(board);
  const std::string out = Slurp(dir / "out.txt");
  EXPECT_TRUE(asked) << out;
  ASSERT_TRUE(WIFEXITED(status)) << out;
  EXPECT_EQ(WEXITSTATUS(status), 130) << out;
  const std::string stopText = "Interrupted before the chip was touched.\n";
  ASSERT_GE(out.size(), stopText.size()) << out;
  EXPECT_EQ(out.substr(out.size() - stopText.size()), stopText) << out;
  EXPECT_LT(took, std::chrono::milliseconds(1000)) << "the hello wait was not cut short";
  fs::remove_all(dir);
}

}  // namespace
