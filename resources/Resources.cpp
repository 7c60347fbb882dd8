// SPDX-License-Identifier: GPL-2.0-or-later
#include "resources/Resources.h"

#include <QBitmap>
#include <QImage>

// The resources live in a static library, so nothing would pull them into the
// program unless they are registered by hand. Q_INIT_RESOURCE must not be used
// inside a namespace.
static void RegisterResources() {
  Q_INIT_RESOURCE(torvane);
}

namespace torvane {
namespace {

constexpr QPoint kHandHotSpot{6, 0};

// A one-bit image whose set bits are where keep says so.
template <typename Keep>
QBitmap BitsOf(const QImage& source, Keep keep) {
  QImage bits(source.size(), QImage::Format_Mono);
  bits.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
  bits.fill(0);
  for (int y = 0; y < source.height(); ++y)
    for (int x = 0; x < source.width(); ++x)
      if (keep(source.pixel(x, y))) bits.setPixel(x, y, 1);
  return QBitmap::fromImage(bits);
}

}  // namespace

QPixmap LoadBanner() {
  RegisterResources();
  return QPixmap(":/banner.png");
}

QCursor LoadHandCursor() {
  RegisterResources();
  const QImage hand = QImage(":/hand_cursor.xpm").convertToFormat(QImage::Format_ARGB32);
  const QBitmap black = BitsOf(hand, [](QRgb p) { return qAlpha(p) != 0 && qGray(p) < 128; });
  const QBitmap opaque = BitsOf(hand, [](QRgb p) { return qAlpha(p) != 0; });
  return QCursor(black, opaque, kHandHotSpot.x(), kHandHotSpot.y());
}

}  // namespace torvane
