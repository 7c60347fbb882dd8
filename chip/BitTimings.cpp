// SPDX-License-Identifier: GPL-2.0-or-later
#include "chip/BitTimings.h"

#include <algorithm>

namespace torvane {
namespace {

constexpr std::int64_t kSetupFloorNs = 1000;

// n crystal periods in nanoseconds, rounded up.
std::int64_t Periods(std::int64_t n, std::uint32_t hz) {
  const std::int64_t h = std::max<std::uint32_t>(hz, 1);
  return (n * 1'000'000'000 + h - 1) / h;
}

}  // namespace

BitTiming FastBitTimingFor(std::uint32_t crystalHz, std::uint32_t periodsPerPhase) {
  const std::int64_t phase = Periods(periodsPerPhase, crystalHz);
  const std::int64_t setup = std::max(kSetupFloorNs, Periods(1, crystalHz));
  // The set-up time falls inside the low phase, so it can stretch it. The
  // chip changes MISO only after a falling edge, so the bit is valid as soon
  // as SCK is high; reading it then lets the high phase absorb the read.
  return {setup, phase, std::max(phase, setup), 0, true};
}

BitTiming FastBitTimingFor(std::uint32_t crystalHz, const ChipModel& chip) {
  BitTiming t = FastBitTimingFor(crystalHz, chip.periodsPerPhase);
  if (chip.setupOnMosiChange) t.keptLowNs = Periods(chip.periodsPerPhase, crystalHz);
  return t;
}

BitTiming FastBitTimingFor(std::uint32_t crystalHz) {
  return FastBitTimingFor(crystalHz, ChipModelFor(ChipId::At89s8252));
}

Pace FastPace(std::uint32_t crystalHz, const ChipModel& chip) {
  return {FastBitTimingFor(crystalHz, chip), true, crystalHz};
}

Pace FastPace(std::uint32_t crystalHz) {
  return FastPace(crystalHz, ChipModelFor(ChipId::At89s8252));
}

}  // namespace torvane
