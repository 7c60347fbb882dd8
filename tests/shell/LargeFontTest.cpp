// SPDX-License-Identifier: GPL-2.0-or-later
// The main window and the about box under the desktop's font and scale, run
// by ctest as they are and with a doubled font DPI (scaling off) or a doubled
// scale: every text fits its control, no label covers a control, the check
// boxes' squares are whole; with the default font nothing moves.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QtTest>

#include "hexview/HexViewWindow.h"
#include "shell/AboutBox.h"
#include "shell/MainLayout.h"
#include "tests/shell/GuiRig.h"

using namespace torvane;
using namespace torvane::testing;

namespace {

bool LargeFont() {
  return qEnvironmentVariableIntValue("QT_FONT_DPI") > 96;
}

// Text fits a control with a few pixels of its frame to spare.
bool Fits(const QWidget* control, const QString& text) {
  const QFontMetrics metrics = control->fontMetrics();
  return metrics.horizontalAdvance(text) + 8 <= control->width() &&
         metrics.height() + 4 <= control->height();
}

QString Where(const QWidget* widget) {
  const QRect r = widget->geometry();
  return QString("%1 at %2,%3 %4x%5")
      .arg(widget->metaObject()->className())
      .arg(r.x())
      .arg(r.y())
      .arg(r.width())
      .arg(r.height());
}

}  // namespace

class LargeFontTest : public QObject {
  Q_OBJECT

 private slots:
  void mainWindowFitsItsTexts();
  void checkBoxSquaresAreWhole();
  void aboutBoxFitsItsTexts();
  void hexViewStaysOnItsScreen();
};

void LargeFontTest::mainWindowFitsItsTexts() {
  GuiRig rig;
  rig.Start();
  MainWindow& window = rig.Window();
  QWidget* client = window.ClientArea();
  QCOMPARE(client->size() == kClientSize, !LargeFont());
  if (!LargeFont()) QCOMPARE(window.Button(0)->geometry(), QRect(30, 120, 100, 25));

  QList<QWidget*> controls{window.DeviceBox(), window.CodeBox(), window.DataBox(),
                           window.StatusBarWidget()};
  for (std::size_t row = 0; row < kButtonCount; ++row) {
    QVERIFY2(Fits(window.Button(row), window.Button(row)->text()),
             qPrintable(Where(window.Button(row))));
    controls << window.Button(row);
  }
  QVERIFY2(Fits(window.DeviceBox(), window.DeviceBox()->text()),
           qPrintable(Where(window.DeviceBox())));
  for (const QWidget* a : controls) {
    QVERIFY2(client->rect().contains(a->geometry()), qPrintable(Where(a)));
    for (const QWidget* b : controls)
      QVERIFY2(a == b || !a->geometry().intersects(b->geometry()),
               qPrintable(Where(a) + " / " + Where(b)));
  }

  // The painted labels, alone: their ink stays off every control.
  for (QWidget* control : controls) control->hide();
  const QImage painted = client->grab().toImage().convertToFormat(QImage::Format_RGB32);
  for (QWidget* control : controls) control->show();
  const qreal ratio = painted.devicePixelRatio();
  int labelInk = 0;
  for (int y = 0; y < painted.height(); ++y)
    for (int x = 0; x < painted.width(); ++x) {
      const QPoint at(static_cast<int>(x / ratio), static_cast<int>(y / ratio));
      if (at.y() < window.Button(0)->geometry().bottom() ||
          painted.pixelColor(x, y).lightness() > 96)
        continue;
      ++labelInk;
      for (const QWidget* control : controls)
        QVERIFY2(
            !control->geometry().contains(at),
            qPrintable(QString("label ink at %1,%2 on ").arg(at.x()).arg(at.y()) + Where(control)));
    }
  QVERIFY(labelInk > 20);
}

// The square's frame reaches its last column and row: the sunken frame's
// light outer edge, not the inner one a cut square ends with.
void LargeFontTest::checkBoxSquaresAreWhole() {
  GuiRig rig;
  rig.Start();
  for (QCheckBox* box : {rig.Window().CodeBox(), rig.Window().DataBox()}) {
    const QImage square = box->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QColor outer = box->palette().color(QPalette::Light);
    const int last = square.width() - 1, bottom = square.height() - 1;
    QCOMPARE(square.pixelColor(last, square.height() / 2).rgb(), outer.rgb());
    QCOMPARE(square.pixelColor(square.width() / 2, bottom).rgb(), outer.rgb());
    QCOMPARE(square.pixelColor(0, square.height() / 2).rgb(),
             box->palette().color(QPalette::Dark).rgb());
  }
}

void LargeFontTest::aboutBoxFitsItsTexts() {
  GuiRig rig;
  rig.Start();
  AboutBox box(&rig.Window(), rig.Window().Banner(), rig.Ui());
  box.show();
  QCOMPARE(box.size() == kAboutSize, !LargeFont());
  QList<QWidget*> controls;
  for (QLabel* label : box.findChildren<QLabel*>()) {
    QVERIFY2(label->width() >= label->sizeHint().width() &&
                 label->height() >= label->sizeHint().height(),
             qPrintable(label->text()));
    controls << label;
  }
  QVERIFY(Fits(box.OkButton(), box.OkButton()->text()));
  controls << box.OkButton();
  for (const QWidget* a : controls) {
    QVERIFY2(box.rect().contains(a->geometry()), qPrintable(Where(a)));
    for (const QWidget* b : controls)
      QVERIFY2(a == b || !a->geometry().intersects(b->geometry()),
               qPrintable(Where(a) + " / " + Where(b)));
  }
}

// At a scale the columns do not fit the screen's free area: the window keeps
// within it, its scroll bar at its right edge; where they fit it is as wide
// as its columns.
void LargeFontTest::hexViewStaysOnItsScreen() {
  GuiRig rig;
  rig.Start();
  rig.Choose(kCmdView);
  auto* viewer = qobject_cast<HexViewWindow*>(rig.Window().Viewer().Window());
  QVERIFY(viewer);
  const QRect free = viewer->screen()->availableGeometry();
  const QRect frame = viewer->frameGeometry();
  QVERIFY2(frame.left() >= free.left() && frame.right() <= free.right(),
           qPrintable(QString("%1 on %2").arg(Where(viewer)).arg(free.width())));
  QScrollBar* bar = viewer->ScrollBar();
  QCOMPARE(bar->geometry().right(), viewer->width() - 1);
  QVERIFY(bar->isVisible());
  const int columns = viewer->Layout().width + bar->width();
  QCOMPARE(viewer->width(), std::min(columns, free.width() - (frame.width() - viewer->width())));
  viewer->close();
}

QTEST_MAIN(LargeFontTest)
#include "LargeFontTest.moc"
