// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <atomic>

#include "core/Clock.h"

namespace torvane {

// Virtual time for tests and --sim-time: a wait advances the clock at once by
// exactly the time asked for, and the total waited is kept for the benchmark
// and the timing tests.
class VirtualClock final : public Clock {
 public:
  std::int64_t NowNs() const override { return now_.load(); }
  void WaitNs(std::int64_t ns) override {
    now_.fetch_add(ns);
    waited_.fetch_add(ns);
  }
  // Moves time on without counting it as a wait.
  void Advance(std::int64_t ns) { now_.fetch_add(ns); }
  std::int64_t TotalWaitedNs() const { return waited_.load(); }

 private:
  std::atomic<std::int64_t> now_{1'000'000'000};
  std::atomic<std::int64_t> waited_{0};
};

}  // namespace torvane
