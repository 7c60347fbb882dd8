// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QColor>
#include <QPalette>

namespace torvane {

// The contrast that text needs against its ground to be read comfortably.
inline constexpr double kTextContrast = 4.5;

// Contrast ratio of two colours from their relative luminance: 1 for equal
// colours up to 21 for black on white.
double ContrastRatio(const QColor& a, const QColor& b);

// A palette whose window colour is darker than its text, as dark desktop
// themes give.
bool IsDarkPalette(const QPalette& palette);

// colour itself when it reaches ratio against ground; otherwise colour moved
// step by step towards white (on a dark ground) or black (on a light one)
// until it does.
QColor ReadableOn(const QColor& colour, const QColor& ground, double ratio = kTextContrast);

}  // namespace torvane
