// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>

namespace torvane {

// How one bit crosses the programming lines, most significant bit first:
// MOSI is set while SCK is low, SCK rises, MISO is read, SCK falls. Each
// time is a minimum, counted from the moment the line change that began it
// was made, so a cable's own access time counts towards it.
struct BitTiming {
  std::int64_t setupNs = 0;      // MOSI set to SCK rising
  std::int64_t highNs = 0;       // SCK high
  std::int64_t lowNs = 0;        // SCK's fall to its next rise
  std::int64_t afterFallNs = 0;  // a fixed wait after each fall
  // MISO read at once after SCK rises (the chip changes it only after a
  // fall), rather than at the end of the high phase.
  bool sampleEarly = false;
  // Nonzero: SCK's fall to its next rise for a bit that leaves MOSI at the
  // level it already had, whose set-up time counts from the change.
  std::int64_t keptLowNs = 0;

  friend bool operator==(const BitTiming&, const BitTiming&) = default;
};

}  // namespace torvane
