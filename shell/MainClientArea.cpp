// SPDX-License-Identifier: GPL-2.0-or-later
#include "shell/MainClientArea.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOptionFocusRect>

#include "shell/MainGeometry.h"
#include "shell/MainLayout.h"

namespace torvane {

MainClientArea::MainClientArea(const QPixmap& banner, QWidget* parent)
    : QWidget(parent), banner_(banner) {
  setFixedSize(kClientSize);
  TakeMenuGround();
  setAutoFillBackground(true);
}

void MainClientArea::SetScale(double scale) {
  scale_ = scale;
  setFixedSize(Scaled(kClientSize, scale));
  update();
}

void MainClientArea::SetCheckBoxes(const QWidget* codeBox, const QWidget* dataBox) {
  codeBox_ = codeBox;
  dataBox_ = dataBox;
}

void MainClientArea::TakeMenuGround() {
  const QColor menu = QApplication::palette("QMenu").color(QPalette::Window);
  if (palette().color(QPalette::Window) == menu) return;
  QPalette ground = palette();
  ground.setColor(QPalette::Window, menu);
  setPalette(ground);
}

void MainClientArea::changeEvent(QEvent* event) {
  // A theme change brings new text colours; the ground must change with them.
  if (event->type() == QEvent::PaletteChange) TakeMenuGround();
  QWidget::changeEvent(event);
}

void MainClientArea::PaintLabel(QPainter& painter, QPoint origin, const QString& text,
                                const QWidget* box) {
  const QPoint at = Scaled(origin, scale_);
  // The label origins are the top-left corners of the text, not baselines.
  painter.drawText(at + QPoint(0, painter.fontMetrics().ascent()), text);
  if (!box || !box->hasFocus()) return;
  QStyleOptionFocusRect focus;
  focus.initFrom(this);
  focus.rect = LabelTextRect(at, text, painter.fontMetrics()).adjusted(-1, 0, 1, 0);
  focus.backgroundColor = palette().color(QPalette::Window);
  style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
}

void MainClientArea::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  PaintLabel(painter, kCodeLabelOrigin, QStringLiteral("Code"), codeBox_);
  PaintLabel(painter, kDataLabelOrigin, QStringLiteral("Data"), dataBox_);
  if (scale_ != 1.0) painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawPixmap(QRect(Scaled(kBannerOrigin, scale_), Scaled(kBannerShownSize, scale_)),
                     banner_, QRect(QPoint(0, 0), kBannerShownSize));
}

}  // namespace torvane
