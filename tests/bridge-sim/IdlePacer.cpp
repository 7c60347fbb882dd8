// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/bridge-sim/IdlePacer.h"

#include <algorithm>

namespace torvane::testing {
namespace {

// The longest single wait: the host's byte ends it sooner anyway.
constexpr std::int64_t kLongestWaitNs = 10'000'000;

}  // namespace

avr_cycle_count_t IdlePacer::CyclesToNextTimer() const {
  const auto longest = static_cast<avr_cycle_count_t>(kLongestWaitNs * cpuHz_ / 1'000'000'000);
  avr_cycle_count_t next = avr_->cycle + longest;
  for (const avr_cycle_timer_slot_t* t = avr_->cycle_timers.timer; t; t = t->next)
    next = std::min(next, t->when);
  return next > avr_->cycle ? next - avr_->cycle : 0;
}

bool IdlePacer::Pace(avr_cycle_count_t lastActive, PtyPump& pty) {
  if (avr_->cycle - lastActive < kQuietCycles) {
    idle_ = false;
    return false;
  }
  if (!idle_) {
    idle_ = true;
    since_ = SteadyClock::now();
    sinceCycle_ = avr_->cycle;
  }
  auto due = [&] {
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - since_).count();
    return sinceCycle_ + static_cast<avr_cycle_count_t>(ns) * cpuHz_ / 1'000'000'000;
  };
  const avr_cycle_count_t untilTimer = CyclesToNextTimer();
  if (untilTimer == 0) return true;
  const avr_cycle_count_t target = avr_->cycle + untilTimer;
  // Ahead of the real time (or level with it): wait until the real time
  // reaches the next timer, or the host writes.
  if (const avr_cycle_count_t now = due(); now < target)
    pty.WaitForHost(static_cast<std::int64_t>((target - now) * 1'000'000'000 / cpuHz_));
  const avr_cycle_count_t reached = std::min(due(), target);
  if (reached > avr_->cycle) {
    avr_->cycle = reached;
    // The core runs on to its next timer as it last reckoned it: have it
    // reckon again from here.
    avr_->run_cycle_count = 0;
  }
  return true;
}

}  // namespace torvane::testing
