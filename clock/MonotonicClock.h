// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "clock/RealTimeScheduling.h"
#include "core/Clock.h"

namespace torvane {

// The real clock: CLOCK_MONOTONIC. Every wait sleeps until a margin before
// its end and spins the rest, so the final clock check alone decides when the
// wait is over. The margin is measured per thread on first use and then
// follows how late the thread's sleeps wake. A job thread also asks for real-time scheduling while
// its job runs.
class MonotonicClock final : public Clock {
 public:
  // realTime false keeps job threads at normal scheduling (for comparison).
  explicit MonotonicClock(bool realTime = true) : realTime_(realTime) {}

  std::int64_t NowNs() const override;
  void WaitNs(std::int64_t ns) override;
  void WaitUntilNs(std::int64_t deadlineNs) override;
  void JobStarted() override;
  void JobEnded() override;

  // The calling thread's scheduling grant and sleep margin (the margin is
  // measured on first use).
  RealTimeGrant ThreadGrant() const;
  std::int64_t ThreadSleepMarginNs() const;
  // How late short sleeps wake on this machine now, as the margin's
  // calibration measures it (the 99th percentile of samples sleeps, within
  // the margin's bounds), on a thread of its own set up as a job thread is
  // (real-time where realTime asks and the system permits): the least a wait
  // must spin.
  static std::int64_t MeasureWakeUpNs(int samples, bool realTime);

 private:
  bool realTime_;
};

}  // namespace torvane
