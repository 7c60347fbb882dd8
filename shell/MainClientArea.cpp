#include "shell/MainClientArea.h"

#include <QApplication>
#include <QPainter>

#include "shell/MainLayout.h"

namespace torvane {

MainClientArea::MainClientArea(const QPixmap& banner, QWidget* parent)
    : QWidget(parent), banner_(banner) {
  setFixedSize(kClientSize);
  QPalette ground = palette();
  ground.setColor(QPalette::Window, QApplication::palette("QMenu").color(QPalette::Window));
  setPalette(ground);
  setAutoFillBackground(true);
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
