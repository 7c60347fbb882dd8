// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>

#include "core/BitTiming.h"
#include "core/ChipModel.h"
#include "core/Clock.h"

namespace torvane {

// The crystals a target may run on; the serial clock is bound to them.
constexpr std::uint32_t kMinCrystalHz = 3'000'000;
constexpr std::uint32_t kMaxCrystalHz = 24'000'000;

// Normal programming's fixed bit: MOSI 40 timer ticks before SCK rises, SCK
// high for 100, MISO read at the end of the high phase, 60 after the fall.
// The simulated chip checks programs against the same figures.
constexpr BitTiming kNormalBitTiming{TicksToNs(40), TicksToNs(100), 0, TicksToNs(60), false};

// The bit of fast programming. The chip needs each SCK phase to last at
// least periodsPerPhase periods of its crystal (20 for the AT89S8252, whose
// whole SCK period is then at least 40; 8 for the AT89S5x), and MOSI
// to be stable at least one period before SCK rises; the program adds a floor
// of 1 us to that set-up time for the cable's sake. Rounded up, so that a
// faster crystal than the one named is never assumed.
BitTiming FastBitTimingFor(std::uint32_t crystalHz, std::uint32_t periodsPerPhase);
// The chip's fast bit: its periods per phase, and where it takes the set-up
// floor only after a MOSI change, the bare low phase for a bit that keeps it.
BitTiming FastBitTimingFor(std::uint32_t crystalHz, const ChipModel& chip);
// The default chip's, the AT89S8252's.
BitTiming FastBitTimingFor(std::uint32_t crystalHz);

// The shortest time one bit takes at a timing.
constexpr std::int64_t BitNs(const BitTiming& t) {
  return (t.setupNs > t.lowNs ? t.setupNs : t.lowNs) + t.highNs + t.afterFallNs;
}

// How an operation runs: the fixed waits of normal programming, or fast
// programming at the chip's own limits (polling for the end of each write,
// skipping bytes that need no write, no pauses between the steps).
struct Pace {
  BitTiming bits = kNormalBitTiming;
  bool fast = false;
  std::uint32_t crystalHz = 0;  // the target's, for fast programming
};

constexpr Pace NormalPace() {
  return {};
}
Pace FastPace(std::uint32_t crystalHz, const ChipModel& chip);
// The default chip's, the AT89S8252's.
Pace FastPace(std::uint32_t crystalHz);

}  // namespace torvane
