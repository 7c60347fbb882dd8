// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>

#include "core/CableVariant.h"

namespace torvane {

// Where the four programming signals sit on the port, per cable variant.
// Driver Mode passes every signal through an inverting stage.
struct PinMap {
  std::uint8_t mosiMask;     // data bit 0, pin 2
  std::uint8_t sckMask;      // data bit 2, pin 4
  std::uint8_t rstMask;      // data bit 1, pin 3
  std::uint8_t idleValue;    // latch while no programming goes on
  std::uint8_t misoMask;     // status bit 5 (paper end), pin 12
  std::uint8_t startValue1;  // first latch value when programming starts
  std::uint8_t startValue2;  // second one, 1 ms later
  bool inverted;             // true in Driver Mode
};

constexpr PinMap kDriverModePins{0x01, 0x04, 0x02, 0x80, 0x20, 0x87, 0x07, true};
constexpr PinMap kWireModePins{0x01, 0x04, 0x02, 0x80, 0x20, 0x80, 0x82, false};

constexpr const PinMap& PinMapFor(CableVariant variant) {
  return variant == CableVariant::Driver ? kDriverModePins : kWireModePins;
}

}  // namespace torvane
