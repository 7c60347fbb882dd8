// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace torvane {

// The lines' side of the host's shifter, apart from when each change comes:
// which changes a frame's bits make, in their order. HostCable times them on
// its clock; a cable that hands a whole frame's line states to a USB chip in
// one transfer (a backend of this floor) lays the same changes out in its
// buffer.

// What one bit does to the lines, always in this order: MOSI to level
// (unless it keeps the level it has), SCK up, MISO read while SCK is high (at
// the rise or at the end of the high phase, as the timing says), SCK down.
struct PlannedBit {
  bool level;
  bool setsMosi;
};

// One state of the lines within a frame, as a change leaves them; MISO is
// read in each state with SCK high.
struct LineLevels {
  bool mosi;
  bool sck;
  friend bool operator==(const LineLevels&, const LineLevels&) = default;
};

// Plans bits one after another, keeping MOSI's level as the last one left it.
class LinePlan {
 public:
  // keepMosi: a bit of the level MOSI already has leaves the line alone (a
  // timing that lets such a bit wait only the chip's low phase).
  PlannedBit Bit(bool level, bool keepMosi) {
    const bool sets = !keepMosi || mosi_ != level;
    mosi_ = level;
    return {level, sets};
  }
  // Another change of the lines: MOSI's level is no longer known.
  void Forget() { mosi_.reset(); }

  // Every state frame's bits put the lines in, one after each change, most
  // significant bit first; SCK is low before the frame and after it.
  std::vector<LineLevels> FrameLevels(std::span<const std::uint8_t> frame, bool keepMosi) {
    std::vector<LineLevels> levels;
    for (std::uint8_t byte : frame) {
      for (int bit = 7; bit >= 0; --bit) {
        const PlannedBit b = Bit(((byte >> bit) & 1) != 0, keepMosi);
        if (b.setsMosi) levels.push_back({b.level, false});
        levels.push_back({b.level, true});
        levels.push_back({b.level, false});
      }
    }
    return levels;
  }

 private:
  std::optional<bool> mosi_;
};

}  // namespace torvane
