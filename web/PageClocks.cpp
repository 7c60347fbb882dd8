// SPDX-License-Identifier: GPL-2.0-or-later
#include "web/PageClocks.h"

#include <emscripten.h>

namespace torvane {
namespace {

// The page is handed back this often during a virtual-time job: often
// enough for a smooth progress bar and an instant Stop, seldom enough that
// the job runs at nearly full speed.
constexpr double kYieldEveryMs = 12;
// The real clock is read only every so many waits.
constexpr unsigned kWaitsPerLook = 512;

}  // namespace

std::int64_t PageClock::NowNs() const {
  return static_cast<std::int64_t>(emscripten_get_now() * 1e6);
}

void PageClock::WaitNs(std::int64_t ns) {
  const std::int64_t deadline = NowNs() + ns;
  // A timer fires no earlier than asked, so sleeping the whole milliseconds
  // below the deadline never overshoots it by more than the browser's lag.
  if (const std::int64_t wholeMs = ns / 1'000'000; wholeMs >= 1)
    emscripten_sleep(static_cast<unsigned>(wholeMs));
  while (NowNs() < deadline) {
  }
}

void YieldingVirtualClock::WaitNs(std::int64_t ns) {
  virtual_.WaitNs(ns);
  MaybeYield();
}

void YieldingVirtualClock::WaitUntilNs(std::int64_t deadlineNs) {
  virtual_.WaitUntilNs(deadlineNs);
  MaybeYield();
}

void YieldingVirtualClock::MaybeYield() {
  if (++waits_ % kWaitsPerLook != 0) return;
  const double now = emscripten_get_now();
  if (now - lastYieldMs_ < kYieldEveryMs) return;
  emscripten_sleep(0);
  lastYieldMs_ = emscripten_get_now();
}

}  // namespace torvane
