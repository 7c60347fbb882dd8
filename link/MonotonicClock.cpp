#include "link/MonotonicClock.h"

#include <sys/prctl.h>

#include <cerrno>
#include <ctime>

namespace torvane {
namespace {

timespec ToTimespec(std::int64_t ns) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
  ts.tv_nsec = static_cast<long>(ns % 1'000'000'000);
  return ts;
}

// The default 50 us timer slack would make every sleep overshoot; the link
// thread asks for 1 us once.
void TightenTimerSlack() {
  thread_local bool done = false;
  if (!done) {
    prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
    done = true;
  }
}

}  // namespace

std::int64_t MonotonicClock::NowNs() const {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void MonotonicClock::WaitNs(std::int64_t ns) {
  const std::int64_t deadline = NowNs() + ns;
  if (ns >= kSleepThresholdNs) {
    TightenTimerSlack();
    const timespec wake = ToTimespec(deadline - kSleepMarginNs);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
    }
  }
  while (NowNs() < deadline) {
  }
}

}  // namespace torvane
