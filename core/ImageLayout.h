// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstddef>

namespace torvane {

// How many code and data bytes the image holds, as a chip's entry gives them:
// the code bytes first, the data bytes right behind them.
struct ImageLayout {
  std::size_t codeSize;
  std::size_t dataSize;
  // The limited edition's files: the data EEPROM at HEX 0x2000 and again at
  // 0x2100, and written behind the code when only the code is chosen.
  // Otherwise a file holds the data once, right behind the code.
  bool limitedEdition = false;

  constexpr std::size_t DataOffset() const { return codeSize; }
  constexpr std::size_t Size() const { return codeSize + dataSize; }
  friend constexpr bool operator==(const ImageLayout&, const ImageLayout&) = default;
};

// The limited edition's image, which the AT89S8252 keeps unless the whole
// chip is chosen: the first 2048 bytes of its code flash and 64 of its EEPROM.
inline constexpr ImageLayout kLimitedLayout{2048, 64, true};

}  // namespace torvane
