// SPDX-License-Identifier: GPL-2.0-or-later
#include "clock/MonotonicClock.h"

#include <sys/prctl.h>

#include <ctime>
#include <optional>
#include <thread>

#include "clock/HybridWait.h"

namespace torvane {
namespace {

std::int64_t ReadMonotonic() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

class SystemTimer final : public WaitTimer {
 public:
  std::int64_t NowNs() const override { return ReadMonotonic(); }
  // One sleep; a signal ends it early and WaitUntil sleeps again.
  void SleepUntilNs(std::int64_t wakeNs) override {
    timespec wake{};
    wake.tv_sec = static_cast<time_t>(wakeNs / 1'000'000'000);
    wake.tv_nsec = static_cast<long>(wakeNs % 1'000'000'000);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr);
  }
};

// The default 50 us timer slack would make every sleep wake that late.
void TightenTimerSlack() {
  prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
}

// How a thread waits. The margin depends on the thread's scheduling, so it
// is measured again whenever that changes.
struct ThreadTiming {
  std::optional<SleepMargin> margin;  // measured on first use
  RealTimeGrant grant;
};

thread_local ThreadTiming threadTiming;

ThreadTiming& MeasuredTiming() {
  if (!threadTiming.margin) {
    TightenTimerSlack();
    SystemTimer timer;
    const bool realTime = threadTiming.grant.fifo || threadTiming.grant.alreadyRealTime;
    threadTiming.margin.emplace(CalibrateSleepMargin(timer), realTime);
  }
  return threadTiming;
}

}  // namespace

std::int64_t MonotonicClock::NowNs() const {
  return ReadMonotonic();
}

void MonotonicClock::WaitNs(std::int64_t ns) {
  SleepMargin& margin = *MeasuredTiming().margin;
  SystemTimer timer;
  WaitUntil(timer, ReadMonotonic() + ns, margin);
}

void MonotonicClock::WaitUntilNs(std::int64_t deadlineNs) {
  SleepMargin& margin = *MeasuredTiming().margin;
  SystemTimer timer;
  WaitUntil(timer, deadlineNs, margin);
}

void MonotonicClock::JobStarted() {
  threadTiming = ThreadTiming{};
  if (realTime_) threadTiming.grant = EnterRealTime();
  MeasuredTiming();
}

void MonotonicClock::JobEnded() {
  LeaveRealTime(threadTiming.grant);
  threadTiming = ThreadTiming{};
}

RealTimeGrant MonotonicClock::ThreadGrant() const {
  return threadTiming.grant;
}

std::int64_t MonotonicClock::MeasureWakeUpNs(int samples, bool realTime) {
  std::int64_t ns = 0;
  std::thread measuring([&] {
    const RealTimeGrant grant = realTime ? EnterRealTime() : RealTimeGrant{};
    TightenTimerSlack();
    SystemTimer timer;
    ns = CalibrateSleepMargin(timer, samples);
    LeaveRealTime(grant);
  });
  measuring.join();
  return ns;
}

std::int64_t MonotonicClock::ThreadSleepMarginNs() const {
  return MeasuredTiming().margin->Ns();
}

}  // namespace torvane
