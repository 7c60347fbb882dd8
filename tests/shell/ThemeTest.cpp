// SPDX-License-Identifier: GPL-2.0-or-later
// The main window and the about box on light and dark themes, the controls
// as a screen reader meets them, and texts longer than the status bar.
#include <QAccessible>
#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QtTest>

#include "hexview/ReadableColours.h"
#include "shell/AboutBox.h"
#include "shell/StatusLine.h"
#include "tests/shell/GuiRig.h"

using namespace torvane;
using namespace torvane::testing;

Q_DECLARE_METATYPE(QPalette)
Q_DECLARE_METATYPE(torvane::ShownName)

namespace {

constexpr const char* kPortMissingText =
    "No parallel port at /dev/parport0. Load the kernel modules parport_pc and ppdev "
    "(modprobe parport_pc ppdev).";

QPalette DarkPalette(const QColor& window, const QColor& text) {
  QPalette p = QApplication::style()->standardPalette();
  for (const auto role : {QPalette::Window, QPalette::Button})
    p.setColor(role, role == QPalette::Window ? window : window.lighter(110));
  p.setColor(QPalette::Base, window.darker(110));
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(role, text);
  return p;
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

QImage Render(QWidget* widget) {
  return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace

class ThemeTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // The rig's style, set before any palette so that it does not reset one.
    QApplication::setStyle(QStyleFactory::create("Windows"));
  }
  void cleanup() { QApplication::setPalette(QApplication::style()->standardPalette()); }

  void themes_data();
  void mainWindowReadsOnTheTheme_data() { themes_data(); }
  void mainWindowReadsOnTheTheme();
  void themeChangeWhileOpen();
  void aboutLinksReadOnTheTheme_data() { themes_data(); }
  void aboutLinksReadOnTheTheme();
  void screenReaderHearsTheControls();
  void largerFontElidesTheNotice();
  void longPortTextReachesTheUserWhole();
  void longFileNameKeepsTheNameInView();
  void fitStatusText_data();
  void fitStatusText();
};

void ThemeTest::themes_data() {
  QTest::addColumn<QPalette>("palette");
  QTest::addColumn<bool>("dark");
  QTest::newRow("default") << QApplication::style()->standardPalette() << false;
  QTest::newRow("adwaita dark") << DarkPalette(QColor(0x32, 0x32, 0x32), QColor(0xEE, 0xEE, 0xEC))
                                << true;
  QTest::newRow("breeze dark") << DarkPalette(QColor(0x31, 0x36, 0x3B), QColor(0xEF, 0xF0, 0xF1))
                               << true;
}

void ThemeTest::mainWindowReadsOnTheTheme() {
  QFETCH(QPalette, palette);
  QFETCH(bool, dark);
  QApplication::setPalette(palette);
  GuiRig rig;
  rig.Start();
  const QImage client = Render(rig.Window().ClientArea());
  const QColor ground = client.pixelColor(10, 175);
  const QColor label = Ink(client, QRect(55, 163, 30, 16), ground);
  const QRect box = rig.Window().DeviceBox()->geometry();
  const QColor red = client.pixelColor(box.right() - 6, box.center().y());
  const QColor chipName = Ink(client, box.adjusted(4, 4, -4, -4), red);
  const QRect bar = rig.Window().StatusBarWidget()->geometry();
  const QColor barGround = client.pixelColor(bar.right() - 4, bar.center().y());
  const QColor notice = Ink(client, bar.adjusted(2, 2, -2, -2), barGround);

  // The chip's name is black on the fixed red whatever the theme.
  QCOMPARE(red, QColor(255, 32, 32));
  QCOMPARE(chipName, QColor(0, 0, 0));
  QVERIFY2(ContrastRatio(notice, barGround) >= 4.5, qPrintable(notice.name()));
  if (dark) {
    QVERIFY2(ContrastRatio(label, ground) >= 4.5, qPrintable(label.name()));
  } else {
    QCOMPARE(label, QColor(0, 0, 0));
  }
}

// Switching to a dark theme with the window open: ground and labels follow.
void ThemeTest::themeChangeWhileOpen() {
  GuiRig rig;
  rig.Start();
  QApplication::setPalette(DarkPalette(QColor(0x32, 0x32, 0x32), QColor(0xEE, 0xEE, 0xEC)));
  QCoreApplication::processEvents();
  const QImage client = Render(rig.Window().ClientArea());
  const QColor ground = client.pixelColor(10, 175);
  const QColor label = Ink(client, QRect(55, 163, 30, 16), ground);
  QCOMPARE(ground, QColor(0x32, 0x32, 0x32));
  QVERIFY2(ContrastRatio(label, ground) >= 4.5, qPrintable(label.name()));
}

void ThemeTest::aboutLinksReadOnTheTheme() {
  QFETCH(QPalette, palette);
  QFETCH(bool, dark);
  QApplication::setPalette(palette);
  GuiRig rig;
  rig.Start();
  AboutBox box(&rig.Window(), rig.Window().Banner(), rig.Ui());
  box.show();
  const QImage painted = Render(&box);
  const QColor ground = painted.pixelColor(5, 200);
  const QColor underline = painted.pixelColor(150, 230);
  if (dark) {
    QVERIFY2(ContrastRatio(underline, ground) >= 4.5, qPrintable(underline.name()));
    QVERIFY2(underline.blue() > underline.red() + 40, qPrintable(underline.name()));  // blue
    QCOMPARE(painted.pixelColor(150, 281), underline);
  } else {
    QCOMPARE(underline, QColor(0x33, 0x33, 0xCC));
  }
}

void ThemeTest::screenReaderHearsTheControls() {
  GuiRig rig;
  rig.Start();
  struct Expected {
    QWidget* widget;
    const char* name;
    QAccessible::Role role;
  };
  const Expected controls[] = {
      {rig.Window().CodeBox(), "Code", QAccessible::CheckBox},
      {rig.Window().DataBox(), "Data", QAccessible::CheckBox},
      {rig.Window().DeviceBox(), "Chip", QAccessible::StaticText},
      {rig.Window().StatusBarWidget(), "Status", QAccessible::StatusBar},
      {rig.Window().Progress(), "Progress of the chip job", QAccessible::ProgressBar},
  };
  for (const Expected& c : controls) {
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(c.widget);
    QVERIFY(reader != nullptr);
    QCOMPARE(reader->text(QAccessible::Name), QString(c.name));
    QCOMPARE(reader->role(), c.role);
  }
  // The chip box is text to read, not to type in.
  QAccessibleInterface* chip = QAccessible::queryAccessibleInterface(rig.Window().DeviceBox());
  QCOMPARE(chip->text(QAccessible::Value), QString("AT 89 S 8252"));
  QVERIFY(chip->state().readOnly);
  QVERIFY(!chip->state().editable);
  QVERIFY(!chip->textInterface() && !chip->editableTextInterface());
  // The idle progress bar has no value to tell; a job's has.
  QAccessibleInterface* progress = QAccessible::queryAccessibleInterface(rig.Window().Progress());
  QVERIFY(!progress->valueInterface());
  rig.Window().SetProgressRange(2048, 512);
  rig.Window().SetProgressVisible(true);
  QVERIFY(progress->valueInterface());
  QCOMPARE(progress->valueInterface()->currentValue().toInt(), 512);
  rig.Window().SetProgressVisible(false);
  // The reader meets the controls in the Tab order, then the status bar.
  MainWindow& window = rig.Window();
  const QList<QWidget*> reading{window.Button(3), window.Button(4),   window.Button(2),
                                window.Button(0), window.Button(1),   window.CodeBox(),
                                window.DataBox(), window.DeviceBox(), window.StatusBarWidget(),
                                window.Progress()};
  QAccessibleInterface* client = QAccessible::queryAccessibleInterface(window.ClientArea());
  QList<QWidget*> met;
  for (int i = 0; i < client->childCount(); ++i)
    if (auto* widget = qobject_cast<QWidget*>(client->child(i)->object())) met << widget;
  QCOMPARE(met, reading);
  // The names are for the reader only: the boxes still carry no text.
  QVERIFY(rig.Window().CodeBox()->text().isEmpty());
  QVERIFY(rig.Window().DataBox()->text().isEmpty());
  QCOMPARE(rig.Window().DeviceBox()->text(), QString("AT 89 S 8252"));
}

// A desktop with a larger default font: the window grows with its texts,
// and a notice longer than that ends in a visible mark instead of at the
// window's edge.
void ThemeTest::largerFontElidesTheNotice() {
  const QFont before = QApplication::font();
  QFont large = before;
  large.setPixelSize(17);
  QApplication::setFont(large);
  GuiRig rig;
  rig.Start();
  StatusLine* line = rig.Window().StatusLine();
  const QString notice("This Version is limited to 2048 Bytes Flash & 64 Bytes EEPROM !");
  const QString shown = line->ShownText();
  QApplication::setFont(before);

  QCOMPARE(line->text(), notice);
  QCOMPARE(line->toolTip(), notice);
  QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
  QVERIFY2(notice.startsWith(shown.chopped(1)), qPrintable(shown));
  const QSize grown = rig.Window().ClientArea()->size();
  QVERIFY(grown.width() > 404 && grown.height() > 225);
  QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(line);
  QCOMPARE(reader->text(QAccessible::Name), notice);
}

void ThemeTest::longPortTextReachesTheUserWhole() {
  GuiRig rig;
  rig.Start();
  SimFaults faults;
  std::string error;
  QVERIFY(ParseSimFault("port-missing", faults, error));
  rig.Chip().SetFaults(faults);
  rig.Choose(kCmdProtect);
  QVERIFY(rig.WaitUntilIdle());

  StatusLine* line = rig.Window().StatusLine();
  QCOMPARE(rig.Desktop().errors,
           std::vector<std::string>{std::string("Fatal error:\n\n") + kPortMissingText + "\n\n"});
  QCOMPARE(line->text(), QString(kPortMissingText));
  QCOMPARE(line->toolTip(), QString(kPortMissingText));
  const QString shown = line->ShownText();
  QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
  QVERIFY2(QString(kPortMissingText).startsWith(shown.chopped(1)), qPrintable(shown));
  QVERIFY(line->fontMetrics().horizontalAdvance(shown) <= line->contentsRect().width());
  // The window keeps its size, and the bar its place.
  QCOMPARE(rig.Window().ClientArea()->size(), QSize(404, 225));
  QCOMPARE(rig.Window().StatusBarWidget()->geometry().right(), 403);
}

void ThemeTest::longFileNameKeepsTheNameInView() {
  GuiRig rig;
  rig.Start();
  QString folder = rig.Folder();
  for (int i = 0; i < 4; ++i) folder += "/" + QString(30, QChar('a' + i));
  folder += QString::fromUtf8("/\xc3\xa4\xc3\xb6\xc3\xbc");
  QVERIFY(QDir().mkpath(folder));
  const QString path = folder + "/firmware.hex";
  GuiRig::WriteFile(path, ":0100000042BD\r\n:00000001FF\r\n");
  rig.Desktop().chosenFile = path.toStdString();
  rig.Choose(kCmdLoad);

  StatusLine* line = rig.Window().StatusLine();
  const QString whole = "Loading file " + path + "...";
  QCOMPARE(line->text(), whole);
  QCOMPARE(line->toolTip(), whole);
  const QString shown = line->ShownText();
  QVERIFY2(shown.startsWith(QString("Loading file ") + QChar(0x2026)), qPrintable(shown));
  QVERIFY2(shown.endsWith("/firmware.hex..."), qPrintable(shown));
  QVERIFY(line->fontMetrics().horizontalAdvance(shown) <= line->contentsRect().width());
}

void ThemeTest::fitStatusText_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<ShownName>("name");
  QTest::addColumn<int>("widthInChars");
  QTest::addColumn<QString>("startsWith");
  QTest::addColumn<QString>("endsWith");
  const QString e(QChar(0x2026));
  const QString load = "Loading file /home/user/projects/board/build/firmware.hex...";
  const ShownName path{13, 44};
  QTest::newRow("fits") << load << path << 80 << load << load;
  QTest::newRow("path gives way") << load << path << 40 << "Loading file " + e << "firmware.hex...";
  // Too narrow for the text before the name: the name and what follows stay.
  QTest::newRow("name and suffix stay") << load << path << 18 << e << "firmware.hex...";
  QTest::newRow("plain text loses its end")
      << QString(kPortMissingText) << ShownName{} << 40 << "No parallel port at " << e;
  QTest::newRow("name in the middle")
      << "Cannot read /var/tmp/a/long/folder/name/image.bin: it is empty." << ShownName{12, 37}
      << 50 << "Cannot read " + e << "image.bin: it is empty.";
}

void ThemeTest::fitStatusText() {
  QFETCH(QString, text);
  QFETCH(ShownName, name);
  QFETCH(int, widthInChars);
  QFETCH(QString, startsWith);
  QFETCH(QString, endsWith);
  QFont mono("Liberation Mono");
  mono.setStyleHint(QFont::Monospace);
  const QFontMetrics metrics(mono);
  const int width = widthInChars * metrics.horizontalAdvance(QChar('x'));
  const QString shown = FitStatusText(text, name, metrics, width);
  QVERIFY2(shown.startsWith(startsWith), qPrintable(shown));
  QVERIFY2(shown.endsWith(endsWith), qPrintable(shown));
  QVERIFY2(metrics.horizontalAdvance(shown) <= width, qPrintable(shown));
}

QTEST_MAIN(ThemeTest)
#include "ThemeTest.moc"
