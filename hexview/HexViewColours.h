// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QColor>
#include <QPalette>

namespace torvane {

// What the viewer paints with. On a light palette: black code rows and lines
// and green data rows, as the viewer has always looked. On a dark palette the
// fixed black would vanish in the ground: code rows and lines take the
// palette's text colour and data rows a lighter green, each at least 4.5 : 1
// against the ground.
struct HexViewColours {
  QColor ground;
  QColor code;
  QColor data;
  QColor lines;

  static HexViewColours For(const QPalette& palette);
};

}  // namespace torvane
