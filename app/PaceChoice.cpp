// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/PaceChoice.h"

#include "core/ExtensionOptions.h"

namespace torvane {

Pace PaceFor(const PaceChoice& choice, const ChipModel& chip) {
  return choice.fast ? FastPace(choice.crystalHz, chip) : NormalPace();
}

PaceChoice RecordedPace(const Settings& record) {
  return {FastOn(record), kCrystalChoicesKHz[CrystalIndex(record)] * 1000};
}

}  // namespace torvane
