// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>

#include "clock/VirtualClock.h"
#include "core/Clock.h"

namespace torvane {

// Real time in the page: a wait hands the page back to the browser
// (Asyncify suspends the job) and spins only the last fraction of a
// millisecond, so a long wait costs the main thread nothing.
class PageClock final : public Clock {
 public:
  std::int64_t NowNs() const override;
  void WaitNs(std::int64_t ns) override;
};

// The simulated chip's virtual time. A job on it never waits, so it would
// hold the main thread to its end: every so often, by the real clock, a
// wait hands the page back to the browser for a moment, and the buttons
// (Stop) and the progress bar stay alive.
class YieldingVirtualClock final : public Clock {
 public:
  std::int64_t NowNs() const override { return virtual_.NowNs(); }
  void WaitNs(std::int64_t ns) override;
  void WaitUntilNs(std::int64_t deadlineNs) override;

 private:
  void MaybeYield();

  VirtualClock virtual_;
  unsigned waits_ = 0;
  double lastYieldMs_ = 0;
};

}  // namespace torvane
