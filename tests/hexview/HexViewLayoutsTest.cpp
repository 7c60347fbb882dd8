// SPDX-License-Identifier: GPL-2.0-or-later
// The viewer over both image layouts: the rows, their addresses and
// colours, the last top row, the page keys that only the whole chip's 640
// rows make useful, and a window that follows a change of layout.
#include <QScrollBar>
#include <QTest>
#include <atomic>

#include "hexview/HexViewWindow.h"
#include "hexview/HexViewer.h"
#include "image/ImageBuffer.h"

using namespace torvane;

class HexViewLayoutsTest : public QObject {
  Q_OBJECT

 private slots:
  void rowsAtAPlace_data();
  void rowsAtAPlace();
  void moves_data();
  void moves();
  void windowFollowsTheLayout();
};

void HexViewLayoutsTest::rowsAtAPlace_data() {
  QTest::addColumn<bool>("fullChip");
  QTest::addColumn<int>("key");  // how the place is reached: 0 none, else a key
  QTest::addColumn<int>("track");
  QTest::addColumn<int>("top");
  QTest::addColumn<QStringList>("addresses");  // "g" marks a green (data) row
  QTest::newRow("limited end") << false << int(Qt::Key_End) << 0 << 120
                               << QStringList{"0780", "0790", "07A0",  "07B0",  "07C0",  "07D0",
                                              "07E0", "07F0", "0000g", "0010g", "0020g", "0030g"};
  QTest::newRow("full end") << true << int(Qt::Key_End) << 0 << 628
                            << QStringList{"0740g", "0750g", "0760g", "0770g", "0780g", "0790g",
                                           "07A0g", "07B0g", "07C0g", "07D0g", "07E0g", "07F0g"};
  QTest::newRow("full code to data")
      << true << 0 << 506 << 506
      << QStringList{"1FA0",  "1FB0",  "1FC0",  "1FD0",  "1FE0",  "1FF0",
                     "0000g", "0010g", "0020g", "0030g", "0040g", "0050g"};
  QTest::newRow("full track past the end") << true << 0 << 900 << 628 << QStringList{};
  QTest::newRow("limited track past the end") << false << 0 << 900 << 120 << QStringList{};
}

void HexViewLayoutsTest::rowsAtAPlace() {
  QFETCH(bool, fullChip);
  QFETCH(int, key);
  QFETCH(int, track);
  ImageBuffer image;
  image.SetLayout(fullChip ? ChipModelFor(ChipId::At89s8252).WholeLayout() : kLimitedLayout);
  std::atomic<bool> busy{false};
  HexViewModel model(image, busy);
  QCOMPARE(model.Rows(), fullChip ? 640u : 132u);
  if (key == int(Qt::Key_End))
    model.Press(HexViewKey::End);
  else
    model.Scroll(HexViewScroll::Track, track);
  QTEST(int(model.Top() / 16), "top");
  QTEST(model.Position(), "top");
  QFETCH(QStringList, addresses);
  for (int r = 0; r < addresses.size(); ++r) {
    const HexViewModel::Row row = model.RowAt(static_cast<unsigned>(r));
    QCOMPARE(QString::fromStdString(row.address) + (row.data ? "g" : ""), addresses[r]);
  }
}

void HexViewLayoutsTest::moves_data() {
  QTest::addColumn<bool>("fullChip");
  QTest::addColumn<int>("from");  // row
  QTest::addColumn<int>("request");
  QTest::addColumn<int>("to");
  const int keyDown = 100 + int(HexViewKey::PageDown), keyUp = 100 + int(HexViewKey::PageUp);
  const int barDown = int(HexViewScroll::PageDown), barUp = int(HexViewScroll::PageUp);
  const int lineDown = int(HexViewScroll::LineDown);
  QTest::newRow("limited page down key: nothing") << false << 0 << keyDown << 0;
  QTest::newRow("limited page up key: nothing") << false << 50 << keyUp << 50;
  QTest::newRow("limited bar page down from 89") << false << 89 << barDown << 120;
  // The keys move by the 12 rows shown less one, which stays in view.
  QTest::newRow("full page down key from 0") << true << 0 << keyDown << 11;
  QTest::newRow("full page down key from 596") << true << 596 << keyDown << 607;
  QTest::newRow("full page down key from 617") << true << 617 << keyDown << 628;
  QTest::newRow("full page down key from 620") << true << 620 << keyDown << 628;
  QTest::newRow("full page up key from 32") << true << 32 << keyUp << 21;
  QTest::newRow("full page up key from 11") << true << 11 << keyUp << 0;
  QTest::newRow("full page up key from 5") << true << 5 << keyUp << 0;
  QTest::newRow("full bar page down from 600") << true << 600 << barDown << 628;
  QTest::newRow("full bar page up from 628") << true << 628 << barUp << 612;
  QTest::newRow("full line down at 628") << true << 628 << lineDown << 628;
  QTest::newRow("full line down at 627") << true << 627 << lineDown << 628;
}

void HexViewLayoutsTest::moves() {
  QFETCH(bool, fullChip);
  QFETCH(int, from);
  QFETCH(int, request);
  ImageBuffer image;
  image.SetLayout(fullChip ? ChipModelFor(ChipId::At89s8252).WholeLayout() : kLimitedLayout);
  std::atomic<bool> busy{false};
  HexViewModel model(image, busy);
  model.Scroll(HexViewScroll::Track, from);
  QCOMPARE(model.Position(), from);
  if (request >= 100)
    model.Press(static_cast<HexViewKey>(request - 100));
  else
    model.Scroll(static_cast<HexViewScroll>(request));
  QTEST(model.Position(), "to");
}

void HexViewLayoutsTest::windowFollowsTheLayout() {
  ImageBuffer image;
  std::atomic<bool> running{false};
  std::atomic<bool> busy{false};
  HexViewer viewer(image, running, busy);
  std::string error;
  QVERIFY2(viewer.Open(error), error.c_str());
  auto* window = qobject_cast<HexViewWindow*>(viewer.Window());
  QVERIFY(window);
  QTest::keyClick(window, Qt::Key_PageDown);
  QCOMPARE(window->ScrollBar()->value(), 0);

  image.SetLayout(ChipModelFor(ChipId::At89s8252).WholeLayout());
  viewer.Repaint();
  QCOMPARE(window->ScrollBar()->maximum(), 628);
  QTest::keyClick(window, Qt::Key_PageDown);
  QCOMPARE(window->ScrollBar()->value(), 11);
  QCOMPARE(window->Model().Top(), 176u);
  // The scroll bar's own page stays 16 rows.
  QCOMPARE(window->ScrollBar()->pageStep(), 16);
  QTest::keyClick(window, Qt::Key_End);
  QCOMPARE(window->ScrollBar()->value(), 628);
  QCOMPARE(window->accessibleDescription(), QString("0740 to 07F0 data"));

  image.SetLayout(kLimitedLayout);
  viewer.Repaint();
  QCOMPARE(window->ScrollBar()->maximum(), 120);
  QCOMPARE(window->ScrollBar()->value(), 120);
  QCOMPARE(window->Model().Top(), 1920u);
  QCOMPARE(window->accessibleDescription(), QString("0780 to 07F0 code, 0000 to 0030 data"));
  window->close();
  QTRY_VERIFY(!viewer.IsOpen());
}

QTEST_MAIN(HexViewLayoutsTest)
#include "HexViewLayoutsTest.moc"
