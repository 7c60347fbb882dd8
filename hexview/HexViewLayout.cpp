// SPDX-License-Identifier: GPL-2.0-or-later
#include "hexview/HexViewLayout.h"

#include <algorithm>
#include <cmath>

namespace torvane {

namespace {

constexpr double kTextToLine = 3;  // small enough that a 9.1-pixel font keeps 47 and 484
constexpr int kLineToText = 6;
constexpr int kRightMargin = 6;

int After(int start, int chars, double charWidth, double gap) {
  return static_cast<int>(std::ceil(start + chars * charWidth + gap));
}

}  // namespace

HexViewLayout HexViewLayout::For(double charWidth) {
  HexViewLayout l;
  l.cell = charWidth;
  l.firstLine = std::max(l.firstLine, After(l.address, 4, charWidth, kTextToLine));
  l.hex = std::max(l.hex, l.firstLine + kLineToText);
  l.secondLine = std::max(l.secondLine, After(l.hex, 47, charWidth, kTextToLine));
  l.characters = std::max(l.characters, l.secondLine + kLineToText);
  l.width = std::max(l.width, After(l.characters, 16, charWidth, kRightMargin));
  return l;
}

}  // namespace torvane
