// SPDX-License-Identifier: GPL-2.0-or-later
#include "shell/MainGeometry.h"

#include <algorithm>
#include <cmath>

#include "shell/MainLayout.h"

namespace torvane {
namespace {

// Room a text needs inside a push button or the device box, beyond itself.
constexpr int kTextSideRoom = 6;
constexpr int kTextTopBottomRoom = 5;
// Between a label's text and the next control to its right.
constexpr int kLabelGap = 3;

double Need(int needed, int drawn) {
  return static_cast<double>(needed) / drawn;
}

double FitInControl(const QFontMetrics& font, const char* text, QSize drawn) {
  return std::max(Need(font.horizontalAdvance(text) + 2 * kTextSideRoom, drawn.width()),
                  Need(font.height() + 2 * kTextTopBottomRoom, drawn.height()));
}

}  // namespace

double MainWindowScale(const QFontMetrics& font, int statusBarHeight, int menuBarWidth) {
  double scale = 1.0;
  for (const ButtonRow& row : kButtonTable)
    scale = std::max(scale, FitInControl(font, row.label, kButtonSize));
  scale = std::max(scale, FitInControl(font, kDeviceName, kDeviceBoxRect.size()));
  // Each label ends before the control to its right.
  scale = std::max(scale, Need(font.horizontalAdvance("Code") + kLabelGap,
                               kDataBoxRect.left() - kCodeLabelOrigin.x()));
  scale = std::max(scale, Need(font.horizontalAdvance("Data") + kLabelGap,
                               kDeviceBoxRect.left() - kDataLabelOrigin.x()));
  // The labels and the status bar share the room below the labels' tops.
  scale = std::max(
      scale, Need(font.height() + statusBarHeight, kClientSize.height() - kCodeLabelOrigin.y()));
  scale = std::max(scale, Need(menuBarWidth, kClientSize.width()));
  return scale;
}

QPoint Scaled(QPoint point, double scale) {
  return {static_cast<int>(std::lround(point.x() * scale)),
          static_cast<int>(std::lround(point.y() * scale))};
}

QSize Scaled(QSize size, double scale) {
  return {static_cast<int>(std::lround(size.width() * scale)),
          static_cast<int>(std::lround(size.height() * scale))};
}

QRect Scaled(const QRect& rect, double scale) {
  return {Scaled(rect.topLeft(), scale), Scaled(rect.size(), scale)};
}

QRect LabelTextRect(QPoint origin, const QString& text, const QFontMetrics& font) {
  return {origin, QSize(font.horizontalAdvance(text), font.height())};
}

}  // namespace torvane
