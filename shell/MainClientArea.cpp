#include "shell/MainClientArea.h"

#include <QApplication>
#include <QPainter>

#include "shell/MainLayout.h"

namespace torvane {

MainClientArea::MainClientArea(const QPixmap& banner, QWidget* parent)
    : QWidget(parent), banner_(banner) {
  setFixedSize(kClientSize);
  TakeMenuGround();
  setAutoFillBackground(true);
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

void MainClientArea::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The label origins are the top-left corners of the text, not baselines.
  const int ascent = painter.fontMetrics().ascent();
  painter.drawText(kCodeLabelOrigin + QPoint(0, ascent), "Code");
  painter.drawText(kDataLabelOrigin + QPoint(0, ascent), "Data");
  painter.drawPixmap(QRect(kBannerOrigin, kBannerShownSize), banner_,
                     QRect(QPoint(0, 0), kBannerShownSize));
}

}  // namespace torvane
