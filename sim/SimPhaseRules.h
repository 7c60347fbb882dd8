// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/SimTiming.h"

namespace torvane {

// The chip's own limits on the serial clock, from its crystal: each SCK
// phase lasts at least the chip's periods per phase (20 for the AT89S8252, 8
// for the AT89S5x), and MOSI is stable at least one
// period before SCK rises. The chip follows SCK through its crystal clock, so
// an edge that ends a phase too short for it is not seen, and the bit that
// edge would have clocked in is lost.
class SimPhaseRules {
 public:
  // A data-register write at t moving the pins from before to after. False
  // when this write raises SCK but the chip does not take it as a bit.
  bool Write(std::int64_t t, PinLevels before, PinLevels after, std::uint32_t crystalHz,
             std::uint32_t periodsPerPhase, std::vector<std::string>& out);

 private:
  std::optional<std::int64_t> lastWrite_, sckRose_, sckFell_;
  bool missNextRise_ = false;  // the chip has not seen SCK fall
};

}  // namespace torvane
