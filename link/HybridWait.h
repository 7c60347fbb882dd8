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

// Returns once NowNs() has reached deadlineNs, never before. Sleeps until
// marginNs before the deadline and spins the rest, so the sleep's lateness is
// absorbed by the spin; a wait shorter than the margin spins all the way.
void WaitUntil(WaitTimer& timer, std::int64_t deadlineNs, std::int64_t marginNs);

// The margin bounds: below the floor a sleep wakes too late too often; above
// the cap a thread would spin for milliseconds.
inline constexpr std::int64_t kMinSleepMarginNs = 15'000;
inline constexpr std::int64_t kMaxSleepMarginNs = 2'000'000;

// The margin that covers the 99th percentile of the sleep latenesses seen,
// kept within the bounds above (the floor for no samples).
std::int64_t SleepMarginFor(std::vector<std::int64_t> latenessesNs);

// Sleeps a number of short sleeps on this thread and returns the margin their
// lateness calls for. Takes about samples * 40 us on an idle machine.
std::int64_t CalibrateSleepMargin(WaitTimer& timer, int samples = 300);

}  // namespace torvane
