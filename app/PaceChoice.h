// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>

#include "chip/BitTimings.h"
#include "core/ChipModel.h"
#include "core/Settings.h"

namespace torvane {

// Fast programming as the user chose it, from the command line or the
// window's menu: on or off, and the target's crystal (used only when on).
struct PaceChoice {
  bool fast = false;
  std::uint32_t crystalHz = kMinCrystalHz;

  friend bool operator==(const PaceChoice&, const PaceChoice&) = default;
};

// The one rule that turns the choice into an operation's pace on a chip:
// the chip's own limits at the crystal when fast, the fixed waits otherwise.
Pace PaceFor(const PaceChoice& choice, const ChipModel& chip);

// The pace of a probe that may meet any chip of the table (the signature
// read of --chip auto): fast at the slowest chip's limits, so that no chip
// in the socket is clocked beyond its own; normal otherwise.
Pace ProbePaceFor(const PaceChoice& choice);

// The choice "8252.ini" keeps: its fast bit and its Crystal menu index.
PaceChoice RecordedPace(const Settings& record);

}  // namespace torvane
