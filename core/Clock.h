// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>

namespace torvane {

// The time source of the link. Waits never return early: WaitNs returns only
// once at least ns nanoseconds have passed since it was called.
class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic time in nanoseconds.
  virtual std::int64_t NowNs() const = 0;
  virtual void WaitNs(std::int64_t ns) = 0;
  // Waits until NowNs() reaches deadlineNs; at once if it has. A clock that
  // can wait for a deadline itself saves the reads of the time in between.
  virtual void WaitUntilNs(std::int64_t deadlineNs) {
    const std::int64_t now = NowNs();
    if (deadlineNs > now) WaitNs(deadlineNs - now);
  }
  // Called on a job's thread before and after the job: the real clock sets
  // the thread up for steady waits and puts it back; virtual time needs
  // neither.
  virtual void JobStarted() {}
  virtual void JobEnded() {}
};

// PC interval-timer ticks (1.193182 MHz) in nanoseconds, rounded up so that a
// wait of n ticks is never shorter than the timer would have made it.
constexpr std::int64_t TicksToNs(std::uint32_t ticks) {
  return (static_cast<std::int64_t>(ticks) * 1'000'000'000 + 1'193'181) / 1'193'182;
}

constexpr std::int64_t MillisToNs(std::uint32_t ms) {
  return static_cast<std::int64_t>(ms) * 1'000'000;
}

}  // namespace torvane
