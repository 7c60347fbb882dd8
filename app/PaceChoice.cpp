// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/PaceChoice.h"

#include <algorithm>

#include "core/ExtensionOptions.h"

namespace torvane {

Pace PaceFor(const PaceChoice& choice, const ChipModel& chip) {
  return choice.fast ? FastPace(choice.crystalHz, chip) : NormalPace();
}

Pace ProbePaceFor(const PaceChoice& choice) {
  if (!choice.fast) return NormalPace();
  std::uint32_t periods = 0;
  for (const ChipModel& chip : ChipModels()) periods = std::max(periods, chip.periodsPerPhase);
  // The plain fast bit, without any chip's shortcut for a bit that keeps MOSI.
  return {FastBitTimingFor(choice.crystalHz, periods), true, choice.crystalHz};
}

PaceChoice RecordedPace(const Settings& record) {
  return {FastOn(record), kCrystalChoicesKHz[CrystalIndex(record)] * 1000};
}

}  // namespace torvane
