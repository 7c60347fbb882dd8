// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <vector>

namespace torvane {

// What a wait on a real clock is made of: the time, and a sleep that may end
// before its wake-up time (a signal) or any time after it.
class WaitTimer {
 public:
  virtual ~WaitTimer() = default;
  virtual std::int64_t NowNs() const = 0;
  virtual void SleepUntilNs(std::int64_t wakeNs) = 0;
};

// The margin's bounds: below the floor a sleep wakes too late too often;
// above the cap a thread would spin for milliseconds.
inline constexpr std::int64_t kMinSleepMarginNs = 15'000;
inline constexpr std::int64_t kMaxSleepMarginNs = 2'000'000;

// How long before a deadline a thread's sleeps must end, learned from how
// late they wake: it follows the 99th percentile of their lateness (the one
// the calibration takes), rising by a microsecond for each sleep that woke
// later than the margin and sinking by a ninety-ninth of that for each that
// did not. A job made of short waits alone (a Read: its bits' phases, only
// some of which sleep at all) thus comes down from a high calibration within
// a second, as a Write does over its longer run.
//
// Under real-time scheduling a thread takes its core back as it wakes, so a
// very late wake-up is a rare outlier that moves the margin little. Under
// normal scheduling on a busy machine it means the thread lost its core for a
// time slice, and every further sleep risks that again: there the margin
// rises by a sixteenth of how late the sleep was, so short waits soon spin
// and keep the core.
class SleepMargin {
 public:
  SleepMargin(std::int64_t initialNs, bool realTime);
  std::int64_t Ns() const { return ns_; }
  void Learn(std::int64_t latenessNs);

  static constexpr std::int64_t kRiseNs = 1000;
  static constexpr std::int64_t kSinkNs = kRiseNs / 99;

 private:
  std::int64_t ns_;
  bool realTime_;
};

// Returns once NowNs() has reached deadlineNs, never before. Sleeps until the
// margin before the deadline and spins the rest, so a sleep's lateness is
// absorbed by the spin; a wait shorter than the margin spins all the way.
// The margin learns from the sleep.
void WaitUntil(WaitTimer& timer, std::int64_t deadlineNs, SleepMargin& margin);

// The margin that covers the 99th percentile of the sleep latenesses seen,
// kept within the bounds above (the floor for no samples).
std::int64_t SleepMarginFor(std::vector<std::int64_t> latenessesNs);

// Sleeps a number of short sleeps on this thread and returns the margin their
// lateness calls for. Takes about samples * 40 us on an idle machine.
std::int64_t CalibrateSleepMargin(WaitTimer& timer, int samples = 300);

}  // namespace torvane
