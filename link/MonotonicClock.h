#pragma once

#include "link/Clock.h"

namespace torvane {

// The real clock: CLOCK_MONOTONIC. Short waits spin; longer ones sleep to a
// deadline shortly before the end and spin the rest, so the final clock check
// alone decides when the wait is over.
class MonotonicClock final : public Clock {
 public:
  std::int64_t NowNs() const override;
  void WaitNs(std::int64_t ns) override;

  // Waits at least this long are slept for their bulk.
  static constexpr std::int64_t kSleepThresholdNs = 300'000;
  // How far before the deadline the sleep ends.
  static constexpr std::int64_t kSleepMarginNs = 200'000;
};

}  // namespace torvane
