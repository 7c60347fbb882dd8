// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/bridge-sim/BoardPace.h"

#include <time.h>

namespace torvane::testing {
namespace {

// The longest a waiting board in free pace waits for the host before its
// time moves on to the next timer (a frame at most): the host's byte ends
// the wait at once.
constexpr std::int64_t kHostWaitNs = 20'000'000;
// Real pace sleeps once the board is this far ahead of the wall clock, and
// a board this far behind (the host too slow for it) does not make it up.
constexpr std::int64_t kAheadNs = 100'000;
constexpr std::int64_t kBehindNs = 2'000'000;

// simavr's sleep handling has no parameter: the one pace of this process.
BoardPace* gPace = nullptr;

}  // namespace

bool ParseSimPace(std::string_view text, SimPace& pace) {
  if (text == "free")
    pace = SimPace::Free;
  else if (text == "real")
    pace = SimPace::Real;
  else
    return false;
  return true;
}

BoardPace::BoardPace(avr_t* avr, PtyPump& pty, SimPace pace, std::uint32_t cpuHz)
    : avr_(avr),
      pty_(pty),
      pace_(pace),
      cpuHz_(cpuHz),
      start_(SteadyClock::now()),
      startCycle_(avr->cycle) {
  gPace = this;
  avr->sleep = OnSleep;
}

BoardPace::~BoardPace() {
  gPace = nullptr;
}

void BoardPace::OnSleep(avr_t*, avr_cycle_count_t howLong) {
  if (gPace) gPace->Sleep(howLong);
}

void BoardPace::Sleep(avr_cycle_count_t howLong) {
  const bool waits = pty_.Quiet();
  if (waits) pty_.BoardWaits();
  if (pace_ == SimPace::Real)
    HoldBackTo(avr_->cycle + howLong + 1);
  else if (waits)
    pty_.WaitForHost(kHostWaitNs);
}

void BoardPace::HoldBackTo(avr_cycle_count_t cycle) {
  if (pace_ != SimPace::Real) return;
  // In two parts, so that a long run's cycles times 10^9 do not overflow.
  const avr_cycle_count_t cycles = cycle - startCycle_;
  const auto boardNs = static_cast<std::int64_t>(cycles / cpuHz_ * 1'000'000'000 +
                                                 cycles % cpuHz_ * 1'000'000'000 / cpuHz_);
  const std::int64_t wallNs =
      std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - start_).count();
  const std::int64_t ahead = boardNs - wallNs;
  if (ahead < -kBehindNs) {
    start_ = SteadyClock::now();
    startCycle_ = cycle;
  } else if (ahead > kAheadNs) {
    const timespec t{static_cast<time_t>(ahead / 1'000'000'000),
                     static_cast<long>(ahead % 1'000'000'000)};
    nanosleep(&t, nullptr);
  }
}

}  // namespace torvane::testing
