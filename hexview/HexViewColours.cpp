// SPDX-License-Identifier: GPL-2.0-or-later
#include "hexview/HexViewColours.h"

#include "hexview/ReadableColours.h"

namespace torvane {

HexViewColours HexViewColours::For(const QPalette& palette) {
  HexViewColours c;
  c.ground = palette.color(QPalette::Window);
  if (!IsDarkPalette(palette)) {
    c.code = QColor(0, 0, 0);
    c.data = QColor(0, 128, 0);
    c.lines = QColor(0, 0, 0);
    return c;
  }
  c.code = ReadableOn(palette.color(QPalette::WindowText), c.ground);
  c.data = ReadableOn(QColor(80, 200, 80), c.ground);
  c.lines = c.code;
  return c;
}

}  // namespace torvane
