// SPDX-License-Identifier: GPL-2.0-or-later
// The signal handling of the headless commands, in child processes: the
// first signal asks for a stop, the next one ends the process at once, and a
// signal the process was started with ignored stays ignored.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include "cli/InterruptSignals.h"

namespace torvane {
namespace {

// Runs body in a child process and returns its wait status.
template <typename Body>
int InChild(Body body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST(InterruptSignals, FirstSignalAsksForAStopAndTheNextEndsAtOnce) {
  for (const int first : {SIGINT, SIGTERM, SIGHUP}) {
    const int second = first == SIGINT ? SIGTERM : SIGINT;
    const int status = InChild([&] {
      std::atomic<bool> stop{false};
      InterruptSignals signals(stop);
      raise(first);
      if (!stop.load() || signals.Caught() != first) return 3;
      raise(second);
      return 4;  // still alive: the second signal was caught as well
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << "signal " << first << ": exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), second);
  }
}

TEST(InterruptSignals, ASignalIgnoredAtStartStaysIgnored) {
  const int status = InChild([] {
    std::signal(SIGHUP, SIG_IGN);
    std::atomic<bool> stop{false};
    InterruptSignals signals(stop);
    raise(SIGHUP);
    return stop.load() || signals.Caught() != 0 ? 3 : 0;
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A pipe whose reader went away (a trace FIFO) fails the write while a
// command runs, instead of ending the process; afterwards SIGPIPE is as it
// was.
TEST(InterruptSignals, APipeWithoutReaderFailsTheWriteMeanwhile) {
  // in: written while the signals are held; else after they are given back.
  for (const bool in : {true, false}) {
    const int status = InChild([in] {
      int ends[2];
      if (pipe(ends) != 0) return 3;
      close(ends[0]);
      {
        std::atomic<bool> stop{false};
        InterruptSignals signals(stop);
        if (in) return write(ends[1], "x", 1) == -1 && errno == EPIPE && !stop.load() ? 0 : 4;
      }
      [[maybe_unused]] const ssize_t n = write(ends[1], "x", 1);
      return 5;  // still alive: SIGPIPE stayed ignored
    });
    if (in) {
      ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
      EXPECT_EQ(WEXITSTATUS(status), 0);
    } else {
      ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
      EXPECT_EQ(WTERMSIG(status), SIGPIPE);
    }
  }
}

}  // namespace
}  // namespace torvane
