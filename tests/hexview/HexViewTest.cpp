// SPDX-License-Identifier: GPL-2.0-or-later
#include <QAccessible>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QWindow>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hexview/HexViewWindow.h"
#include "hexview/HexViewer.h"
#include "hexview/ImageChangeRelay.h"
#include "hexview/ReadableColours.h"
#include "image/ImageBuffer.h"

using namespace torvane;

namespace {

class PaintCounter : public QObject {
 public:
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count;
    return false;
  }
};

QImage Render(QWidget* w) {
  return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Antialiased green text leaves pixels whose green clearly exceeds their red; black text never.
bool HasGreen(const QImage& image, const QRect& area) {
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.green() - c.red() > 40) return true;
    }
  return false;
}

bool HasInk(const QImage& image, const QRect& area) {
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (image.pixelColor(x, y).lightness() < 128) return true;
  return false;
}

// The pixel of area that stands out most from ground: the core of its text.
QColor Ink(const QImage& image, const QRect& area, const QColor& ground) {
  QColor best = ground;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (ContrastRatio(c, ground) > ContrastRatio(best, ground)) best = c;
    }
  return best;
}

// Dark desktop themes as they reach Qt: Adwaita dark (through the GTK platform
// theme) and Breeze Dark.
QPalette DarkPalette(const QColor& window, const QColor& text) {
  QPalette p;
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, window.darker(110));
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, window.lighter(110));
  p.setColor(QPalette::ButtonText, text);
  return p;
}

}  // namespace

Q_DECLARE_METATYPE(QPalette)

class HexViewTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void scrollBarRequests_data();
  void scrollBarRequests();
  void keyMoves_data();
  void keyMoves();
  void trackingStopsAtLastRow_data();
  void trackingStopsAtLastRow();
  void endShowsLastCodeRowsThenDataRows_data();
  void endShowsLastCodeRowsThenDataRows();
  void rowOfAscendingBytes();
  void clearAndFill_data();
  void clearAndFill();
  void closingEndsViewerAndReopensAtTop_data();
  void closingEndsViewerAndReopensAtTop();
  void secondOpenRefused();
  void destroyingViewerClosesWindow();
  void repaintPaintsBeforeReturning();
  void changesOnAJobThreadRepaintTheOpenViewer();
  void changesCoalesceIntoFewCallsOnTheGuiThread();
  void controlBytesKeepCharacterColumn_data();
  void controlBytesKeepCharacterColumn();
  void wideFontMovesColumnsApart_data();
  void wideFontMovesColumnsApart();
  void rowsReadOnTheTheme_data();
  void rowsReadOnTheTheme();
  void themeChangeRepaints();
  void screenReaderHearsNameAndRowsShown();

 private:
  HexViewWindow* Open();
  HexViewWindow* OpenAt(int row);

  ImageBuffer image_;
  std::atomic<bool> running_{false};
  std::atomic<bool> busy_{false};
  std::unique_ptr<HexViewer> viewer_;
};

void HexViewTest::init() {
  image_.FillAll(0x00);
  busy_ = false;
  viewer_ = std::make_unique<HexViewer>(image_, running_, busy_);
}

void HexViewTest::cleanup() {
  viewer_.reset();
  QCOMPARE(running_.load(), false);
}

HexViewWindow* HexViewTest::Open() {
  std::string error;
  if (!viewer_->Open(error)) qFatal("Open failed: %s", error.c_str());
  auto* window = qobject_cast<HexViewWindow*>(viewer_->Window());
  if (window == nullptr || !QTest::qWaitForWindowExposed(window)) qFatal("viewer not shown");
  return window;
}

// Drags the thumb there, the way a user reaches a row.
HexViewWindow* HexViewTest::OpenAt(int row) {
  HexViewWindow* window = Open();
  window->ScrollBar()->setSliderPosition(row);
  if (window->Model().Position() != row) qFatal("could not reach row %d", row);
  return window;
}

void HexViewTest::scrollBarRequests_data() {
  QTest::addColumn<int>("start");
  QTest::addColumn<int>("action");
  QTest::addColumn<int>("expected");
  QTest::newRow("line up at top") << 0 << int(QAbstractSlider::SliderSingleStepSub) << 0;
  QTest::newRow("line up") << 7 << int(QAbstractSlider::SliderSingleStepSub) << 6;
  QTest::newRow("line down to end") << 119 << int(QAbstractSlider::SliderSingleStepAdd) << 120;
  QTest::newRow("line down at end") << 120 << int(QAbstractSlider::SliderSingleStepAdd) << 120;
  QTest::newRow("page up at top") << 0 << int(QAbstractSlider::SliderPageStepSub) << 0;
  QTest::newRow("page up from 31") << 31 << int(QAbstractSlider::SliderPageStepSub) << 0;
  QTest::newRow("page up from 32") << 32 << int(QAbstractSlider::SliderPageStepSub) << 16;
  QTest::newRow("page down from 88") << 88 << int(QAbstractSlider::SliderPageStepAdd) << 104;
  QTest::newRow("page down from 89") << 89 << int(QAbstractSlider::SliderPageStepAdd) << 120;
  QTest::newRow("page down at end") << 120 << int(QAbstractSlider::SliderPageStepAdd) << 120;
  QTest::newRow("top") << 50 << int(QAbstractSlider::SliderToMinimum) << 0;
  QTest::newRow("bottom") << 3 << int(QAbstractSlider::SliderToMaximum) << 120;
}

void HexViewTest::scrollBarRequests() {
  QFETCH(int, start);
  QFETCH(int, action);
  QFETCH(int, expected);
  HexViewWindow* window = OpenAt(start);
  PaintCounter paints;
  window->installEventFilter(&paints);

  window->ScrollBar()->triggerAction(QAbstractSlider::SliderAction(action));

  QCOMPARE(window->Model().Position(), expected);
  QCOMPARE(window->ScrollBar()->value(), expected);
  // A move repaints at once; a request refused at a limit does not repaint.
  QCOMPARE(paints.count > 0, expected != start);
}

void HexViewTest::keyMoves_data() {
  QTest::addColumn<int>("start");
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("modifiers");
  QTest::addColumn<int>("expected");
  const int none = Qt::NoModifier;
  const int keypad = Qt::KeypadModifier;
  QTest::newRow("down") << 0 << int(Qt::Key_Down) << none << 1;
  QTest::newRow("down at end") << 120 << int(Qt::Key_Down) << none << 120;
  QTest::newRow("up") << 5 << int(Qt::Key_Up) << none << 4;
  QTest::newRow("up at top") << 0 << int(Qt::Key_Up) << none << 0;
  QTest::newRow("home") << 77 << int(Qt::Key_Home) << none << 0;
  QTest::newRow("plus") << 0 << int(Qt::Key_Plus) << none << 1;
  QTest::newRow("keypad plus at end") << 120 << int(Qt::Key_Plus) << keypad << 120;
  QTest::newRow("minus") << 3 << int(Qt::Key_Minus) << none << 2;
  QTest::newRow("keypad minus") << 9 << int(Qt::Key_Minus) << keypad << 8;
  QTest::newRow("keypad minus at top") << 0 << int(Qt::Key_Minus) << keypad << 0;
}

void HexViewTest::keyMoves() {
  QFETCH(int, start);
  QFETCH(int, key);
  QFETCH(int, modifiers);
  QFETCH(int, expected);
  HexViewWindow* window = OpenAt(start);

  QTest::keyClick(window, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

  QCOMPARE(window->Model().Position(), expected);
  QCOMPARE(window->ScrollBar()->value(), expected);
}

void HexViewTest::trackingStopsAtLastRow_data() {
  QTest::addColumn<int>("track");
  QTest::addColumn<int>("expected");
  QTest::newRow("inside") << 60 << 60;
  QTest::newRow("last row") << 120 << 120;
  QTest::newRow("range end") << 135 << 120;
}

// The Qt scroll bar never yields more than 120, so the clamp is the model's own.
void HexViewTest::trackingStopsAtLastRow() {
  QFETCH(int, track);
  QFETCH(int, expected);
  HexViewModel model(image_, busy_);
  model.Scroll(HexViewScroll::Track, track);
  QCOMPARE(model.Position(), expected);
  QCOMPARE(model.Top(), unsigned(expected) * 16);
}

void HexViewTest::endShowsLastCodeRowsThenDataRows_data() {
  QTest::addColumn<int>("start");
  QTest::newRow("from top") << 0;
  QTest::newRow("from middle") << 64;
  QTest::newRow("from end") << 120;
}

void HexViewTest::endShowsLastCodeRowsThenDataRows() {
  QFETCH(int, start);
  image_.FillAll(0xAA);  // ink in every row
  HexViewWindow* window = OpenAt(start);

  QTest::keyClick(window, Qt::Key_End);

  QCOMPARE(window->ScrollBar()->value(), 120);
  const QImage picture = Render(window);
  const HexViewLayout& layout = window->Layout();
  const char* const addresses[] = {"0780", "0790", "07A0", "07B0", "07C0", "07D0",
                                   "07E0", "07F0", "0000", "0010", "0020", "0030"};
  for (unsigned r = 0; r < HexViewModel::kRowsShown; ++r) {
    const bool data = r >= 8;
    const HexViewModel::Row row = window->Model().RowAt(r);
    QCOMPARE(row.address, std::string(addresses[r]));
    QCOMPARE(row.data, data);
    const QRect address(layout.address, HexViewLayout::RowTop(r), layout.firstLine - layout.address,
                        HexViewLayout::kRowPitch);
    QVERIFY(HasInk(picture, address));
    QCOMPARE(HasGreen(picture, address), data);
  }
}

void HexViewTest::rowOfAscendingBytes() {
  for (unsigned i = 0; i < 16; ++i) image_.Set(48 + i, std::uint8_t(i));
  const HexViewModel::Row row = HexViewModel(image_, busy_).RowAt(3);
  QCOMPARE(row.address, std::string("0030"));
  QCOMPARE(row.hex, std::string("00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F"));
}

void HexViewTest::clearAndFill_data() {
  QTest::addColumn<int>("key");
  QTest::addColumn<bool>("busy");
  QTest::addColumn<int>("expected");
  QTest::addColumn<int>("modifiers");
  QTest::newRow("clear") << int(Qt::Key_C) << false << 0x00 << int(Qt::NoModifier);
  QTest::newRow("fill") << int(Qt::Key_F) << false << 0xFF << int(Qt::NoModifier);
  QTest::newRow("shift fill") << int(Qt::Key_F) << false << 0xFF << int(Qt::ShiftModifier);
  QTest::newRow("clear while busy") << int(Qt::Key_C) << true << 0x5A << int(Qt::NoModifier);
  QTest::newRow("fill while busy") << int(Qt::Key_F) << true << 0x5A << int(Qt::NoModifier);
  // Copy and find keep the image.
  QTest::newRow("ctrl+c") << int(Qt::Key_C) << false << 0x5A << int(Qt::ControlModifier);
  QTest::newRow("ctrl+f") << int(Qt::Key_F) << false << 0x5A << int(Qt::ControlModifier);
  QTest::newRow("meta+c") << int(Qt::Key_C) << false << 0x5A << int(Qt::MetaModifier);
  QTest::newRow("meta+f") << int(Qt::Key_F) << false << 0x5A << int(Qt::MetaModifier);
}

void HexViewTest::clearAndFill() {
  QFETCH(int, key);
  QFETCH(bool, busy);
  QFETCH(int, expected);
  QFETCH(int, modifiers);
  image_.FillAll(0x5A);
  busy_ = busy;
  HexViewWindow* window = Open();

  QTest::keyClick(window, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

  for (std::uint8_t b : image_.Snapshot()) QCOMPARE(int(b), expected);
}

void HexViewTest::closingEndsViewerAndReopensAtTop_data() {
  QTest::addColumn<bool>("escape");
  QTest::newRow("escape") << true;
  QTest::newRow("close box") << false;
}

void HexViewTest::closingEndsViewerAndReopensAtTop() {
  QFETCH(bool, escape);
  HexViewWindow* window = OpenAt(40);
  QCOMPARE(running_.load(), true);

  if (escape) {
    QTest::keyClick(window, Qt::Key_Escape);
  } else {
    QCloseEvent close;
    QCoreApplication::sendEvent(window->windowHandle(), &close);
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  QCOMPARE(running_.load(), false);
  QVERIFY(!viewer_->IsOpen());
  QCOMPARE(viewer_->Window(), nullptr);
  viewer_->Repaint();  // nothing open: nothing to do

  window = Open();
  QCOMPARE(running_.load(), true);
  QCOMPARE(window->Model().Position(), 0);
  QCOMPARE(window->ScrollBar()->value(), 0);
}

void HexViewTest::secondOpenRefused() {
  HexViewWindow* window = Open();
  std::string error;
  QVERIFY(!viewer_->Open(error));
  QVERIFY(!error.empty());
  QCOMPARE(viewer_->Window(), window);
  QCOMPARE(running_.load(), true);
}

void HexViewTest::destroyingViewerClosesWindow() {
  QPointer<QWidget> window = Open();
  viewer_.reset();
  QVERIFY(window.isNull());
  QCOMPARE(running_.load(), false);
}

void HexViewTest::repaintPaintsBeforeReturning() {
  HexViewWindow* window = Open();
  PaintCounter paints;
  window->installEventFilter(&paints);
  viewer_->Repaint();
  QVERIFY(paints.count > 0);
}

// A Read job sets the image's bytes on its own thread; the viewer shows them
// without anyone asking it to.
void HexViewTest::changesOnAJobThreadRepaintTheOpenViewer() {
  HexViewWindow* window = Open();
  PaintCounter paints;
  window->installEventFilter(&paints);
  std::thread job([this] {
    for (std::size_t i = 0; i < image_.Size(); ++i) image_.Set(i, 0xA5);
  });
  job.join();
  QTRY_VERIFY(paints.count > 0);
  QCOMPARE(QString::fromStdString(window->Model().RowAt(0).address), QString("0000"));
  QCOMPARE(int(image_.Get(0)), 0xA5);
}

// Ten thousand changes made while the GUI thread is busy come as one call on
// it, which sees the last of them; changes right after a call wait out the
// interval, and all of them again make one call.
void HexViewTest::changesCoalesceIntoFewCallsOnTheGuiThread() {
  ImageBuffer image;
  std::vector<std::thread::id> threads;
  std::vector<int> seen;
  std::vector<qint64> atMs;
  QElapsedTimer clock;
  clock.start();
  ImageChangeRelay relay(image.Changes(), [&] {
    threads.push_back(std::this_thread::get_id());
    seen.push_back(image.Get(7));
    atMs.push_back(clock.elapsed());
  });
  std::thread job([&] {
    for (int i = 0; i < 10'000; ++i) image.Set(7, static_cast<std::uint8_t>(i));
  });
  job.join();
  QTRY_COMPARE(seen.size(), std::size_t(1));
  QCOMPARE(seen[0], 9'999 % 256);

  for (int i = 0; i < 100; ++i) image.Set(7, 0x11);
  QTRY_COMPARE(seen.size(), std::size_t(2));
  // A coarse timer may fire a little early.
  QVERIFY(atMs[1] - atMs[0] >= ImageChangeRelay::kIntervalMs * 3 / 4);
  QCOMPARE(seen[1], 0x11);
  QTest::qWait(3 * ImageChangeRelay::kIntervalMs);
  QCOMPARE(seen.size(), std::size_t(2));
  for (std::thread::id id : threads) QCOMPARE(id, std::this_thread::get_id());
}

void HexViewTest::controlBytesKeepCharacterColumn_data() {
  QTest::addColumn<int>("byte");
  QTest::newRow("nul") << 0x00;
  QTest::newRow("tab") << 0x09;
  QTest::newRow("line feed") << 0x0A;
  QTest::newRow("carriage return") << 0x0D;
}

// Row 0 holds the byte and then "ABC..."; the letters must land where they do after a blank.
void HexViewTest::controlBytesKeepCharacterColumn() {
  QFETCH(int, byte);
  for (unsigned i = 1; i < 16; ++i) image_.Set(i, std::uint8_t('A' + i));
  HexViewWindow* window = Open();
  const HexViewLayout& layout = window->Layout();
  const QRect letters(layout.characters + int(layout.cell) + 1, 0, int(15 * layout.cell) - 1,
                      HexViewLayout::RowTop(1));

  image_.Set(0, ' ');
  const QImage afterBlank = Render(window).copy(letters);
  image_.Set(0, std::uint8_t(byte));
  const QImage afterControl = Render(window).copy(letters);

  QVERIFY(HasInk(afterBlank, afterBlank.rect()));
  QCOMPARE(afterControl, afterBlank);
}

void HexViewTest::wideFontMovesColumnsApart_data() {
  QTest::addColumn<double>("charWidth");
  QTest::addColumn<bool>("fits");
  QTest::newRow("8 px") << 8.0 << true;
  QTest::newRow("9 px") << 9.0 << true;
  QTest::newRow("9.1 px") << 9.1 << true;
  QTest::newRow("9.6 px") << 9.6 << false;
  QTest::newRow("12 px") << 12.0 << false;
}

void HexViewTest::wideFontMovesColumnsApart() {
  QFETCH(double, charWidth);
  QFETCH(bool, fits);
  const HexViewLayout l = HexViewLayout::For(charWidth);
  if (fits) {
    QCOMPARE(l.address, 5);
    QCOMPARE(l.firstLine, 47);
    QCOMPARE(l.hex, 53);
    QCOMPARE(l.secondLine, 484);
    QCOMPARE(l.characters, 490);
  }
  QVERIFY(l.address + 4 * charWidth < l.firstLine);
  QVERIFY(l.firstLine < l.hex);
  QVERIFY(l.hex + 47 * charWidth < l.secondLine);
  QVERIFY(l.secondLine < l.characters);
  QVERIFY(l.characters + 16 * charWidth < l.width);
}

void HexViewTest::rowsReadOnTheTheme_data() {
  QTest::addColumn<QPalette>("palette");
  QTest::addColumn<bool>("dark");
  QTest::newRow("default") << QPalette() << false;
  QTest::newRow("adwaita dark") << DarkPalette(QColor(0x32, 0x32, 0x32), QColor(0xEE, 0xEE, 0xEC))
                                << true;
  QTest::newRow("breeze dark") << DarkPalette(QColor(0x31, 0x36, 0x3B), QColor(0xEF, 0xF0, 0xF1))
                               << true;
  // A theme whose own text is too dim still gets readable rows.
  QTest::newRow("dim text") << DarkPalette(QColor(0x30, 0x30, 0x30), QColor(0x70, 0x70, 0x70))
                            << true;
}

// At the end the view shows code rows 0..7 and data rows 8..11.
void HexViewTest::rowsReadOnTheTheme() {
  QFETCH(QPalette, palette);
  QFETCH(bool, dark);
  image_.FillAll(0x88);
  HexViewWindow* window = Open();
  if (dark) window->setPalette(palette);
  QTest::keyClick(window, Qt::Key_End);
  const QImage picture = Render(window);
  const HexViewLayout& layout = window->Layout();
  const QColor ground = picture.pixelColor(1, 1);
  const auto rowArea = [&](unsigned r) {
    return QRect(layout.address, HexViewLayout::RowTop(r), layout.firstLine - layout.address - 1,
                 HexViewLayout::kRowPitch);
  };
  const QColor code = Ink(picture, rowArea(2), ground);
  const QColor data = Ink(picture, rowArea(10), ground);
  const QColor line = picture.pixelColor(layout.firstLine, 100);

  QCOMPARE(ground, window->palette().color(QPalette::Window));
  if (dark) {
    QVERIFY2(ContrastRatio(code, ground) >= 4.5, qPrintable(code.name()));
    QVERIFY2(ContrastRatio(data, ground) >= 4.5, qPrintable(data.name()));
    QVERIFY2(ContrastRatio(line, ground) >= 4.5, qPrintable(line.name()));
    QVERIFY2(data.green() - data.red() > 40, qPrintable(data.name()));  // still green
  } else {
    QCOMPARE(code, QColor(0, 0, 0));
    QCOMPARE(data, QColor(0, 128, 0));
    QCOMPARE(line, QColor(0, 0, 0));
  }
}

void HexViewTest::themeChangeRepaints() {
  image_.FillAll(0x88);
  HexViewWindow* window = Open();
  PaintCounter paints;
  window->installEventFilter(&paints);
  window->setPalette(DarkPalette(QColor(0x32, 0x32, 0x32), QColor(0xEE, 0xEE, 0xEC)));
  QTRY_VERIFY(paints.count > 0);
}

void HexViewTest::screenReaderHearsNameAndRowsShown() {
  HexViewWindow* window = Open();
  QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(window);
  QVERIFY(reader != nullptr);
  QCOMPARE(reader->text(QAccessible::Name), QString("HexView"));
  QCOMPARE(reader->role(), QAccessible::Document);
  QCOMPARE(reader->text(QAccessible::Description), QString("0000 to 00B0 code"));
  QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(window->ScrollBar());
  QCOMPARE(bar->text(QAccessible::Name), QString("Rows shown"));
  QCOMPARE(bar->role(), QAccessible::ScrollBar);

  QTest::keyClick(window, Qt::Key_End);
  QCOMPARE(reader->text(QAccessible::Description), QString("0780 to 07F0 code, 0000 to 0030 data"));
  window->ScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
  QCOMPARE(reader->text(QAccessible::Description), QString("0770 to 07F0 code, 0000 to 0020 data"));
  window->ScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
  QCOMPARE(reader->text(QAccessible::Description), QString("0670 to 0720 code"));
  window->ScrollBar()->setSliderPosition(117);  // dragged: one data row in view
  QCOMPARE(reader->text(QAccessible::Description), QString("0750 to 07F0 code, 0000 to 0000 data"));
  QTest::keyClick(window, Qt::Key_Home);
  QCOMPARE(reader->text(QAccessible::Description), QString("0000 to 00B0 code"));
}

QTEST_MAIN(HexViewTest)
#include "HexViewTest.moc"
