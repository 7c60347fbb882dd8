// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <sim_avr.h>

#include <chrono>
#include <cstdint>

#include "firmware/BridgeProtocol.h"
#include "tests/bridge-sim/PtyPump.h"

namespace torvane::testing {

// Keeps an idle board from spinning the simulator's loop: once the board has
// been quiet (no serial traffic, no line change) for a while, its time
// follows the real time, and the loop waits in between for the host's next
// byte, which ends the wait at once. The board's time is moved on by the
// time waited, never past its next timer (the timer and the UART then fire
// at their own cycle), so that the board's timer counts the time as on a
// real board and an answer is not a cycle later for the wait.
class IdlePacer {
 public:
  // Quiet this long is idle: twice the busy signal's period, so that a
  // board in a long wait, which sends it, is never taken for idle.
  static constexpr avr_cycle_count_t kQuietCycles = 2 * bridge::kBusyEveryTicks;

  IdlePacer(avr_t* avr, std::uint32_t cpuHz) : avr_(avr), cpuHz_(cpuHz) {}

  // Between runs of the board, lastActive its last traffic or line change:
  // waits and moves its time on if it is idle; true while it is.
  bool Pace(avr_cycle_count_t lastActive, PtyPump& pty);

 private:
  using SteadyClock = std::chrono::steady_clock;

  avr_cycle_count_t CyclesToNextTimer() const;

  avr_t* avr_;
  std::uint32_t cpuHz_;
  bool idle_ = false;
  SteadyClock::time_point since_;
  avr_cycle_count_t sinceCycle_ = 0;
};

}  // namespace torvane::testing
