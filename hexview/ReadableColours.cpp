// SPDX-License-Identifier: GPL-2.0-or-later
#include "hexview/ReadableColours.h"

#include <algorithm>
#include <cmath>

namespace torvane {
namespace {

double Linear(double channel) {
  return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor& c) {
  return 0.2126 * Linear(c.redF()) + 0.7152 * Linear(c.greenF()) + 0.0722 * Linear(c.blueF());
}

int Mix(int from, int to, double share) {
  return static_cast<int>(std::lround(from + (to - from) * share));
}

}  // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
  const double la = Luminance(a);
  const double lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool IsDarkPalette(const QPalette& palette) {
  return Luminance(palette.color(QPalette::Window)) <
         Luminance(palette.color(QPalette::WindowText));
}

QColor ReadableOn(const QColor& colour, const QColor& ground, double ratio) {
  // Black and white reach at least 4.58 against any ground, so the far end
  // always does for a ratio up to that.
  const int end = Luminance(ground) < 0.18 ? 255 : 0;
  for (int step = 0; step <= 20; ++step) {
    const double share = step / 20.0;
    const QColor mixed(Mix(colour.red(), end, share), Mix(colour.green(), end, share),
                       Mix(colour.blue(), end, share));
    if (ContrastRatio(mixed, ground) >= ratio) return mixed;
  }
  return QColor(end, end, end);
}

}  // namespace torvane
