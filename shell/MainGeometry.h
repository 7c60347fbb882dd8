// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QFontMetrics>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace torvane {

// The main window's positions were drawn for the default desktop font. With
// a larger font every position and size grows by one factor, the smallest
// that lets each text fit its control: exactly 1 (nothing moves) while they
// fit as drawn.
double MainWindowScale(const QFontMetrics& font, int statusBarHeight, int menuBarWidth);

QPoint Scaled(QPoint point, double scale);
QSize Scaled(QSize size, double scale);
QRect Scaled(const QRect& rect, double scale);

// Where a painted check box label's text lies, for its focus frame.
QRect LabelTextRect(QPoint origin, const QString& text, const QFontMetrics& font);

}  // namespace torvane
