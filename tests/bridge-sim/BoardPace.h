// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <sim_avr.h>

#include <chrono>
#include <cstdint>
#include <string_view>

#include "tests/bridge-sim/PtyPump.h"

namespace torvane::testing {

// How the board's time keeps to the wall clock: real holds it back to the
// wall clock (a board on a desk), free runs it as fast as the host can
// (the board's own timing, the USB chip's included, still in its cycles).
enum class SimPace { Free, Real };
bool ParseSimPace(std::string_view text, SimPace& pace);

// The simulator's pace, and its sleep handling: the firmware sleeps when it
// has nothing to do, and the simulator then moves the board's time on to
// its next timer. In real pace it waits for the wall clock to get there
// first. In free pace a board that waits for the host (nothing on its way
// either way) waits for the host's bytes in wall time with its own time
// standing still, so that what a host turn costs in board time is the USB
// chip's and the board's alone, however busy the host is.
class BoardPace {
 public:
  BoardPace(avr_t* avr, PtyPump& pty, SimPace pace, std::uint32_t cpuHz);
  ~BoardPace();
  BoardPace(const BoardPace&) = delete;
  BoardPace& operator=(const BoardPace&) = delete;

  // Between runs of a busy board: in real pace, waits while the board is
  // ahead of the wall clock.
  void HoldBack() { HoldBackTo(avr_->cycle); }

 private:
  using SteadyClock = std::chrono::steady_clock;

  static void OnSleep(avr_t* avr, avr_cycle_count_t howLong);
  void Sleep(avr_cycle_count_t howLong);
  void HoldBackTo(avr_cycle_count_t cycle);

  avr_t* avr_;
  PtyPump& pty_;
  SimPace pace_;
  std::uint32_t cpuHz_;
  SteadyClock::time_point start_;
  avr_cycle_count_t startCycle_;
};

}  // namespace torvane::testing
