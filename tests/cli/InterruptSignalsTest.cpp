// SPDX-License-Identifier: GPL-2.0-or-later
// The signal handling of the headless commands, in child processes: the
// first signal asks for a stop, the next one ends the process at once, and a
// signal the process was started with ignored stays ignored.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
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

}  // namespace
}  // namespace torvane
