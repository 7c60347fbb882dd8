// SPDX-License-Identifier: GPL-2.0-or-later
// The whole chip as an option in the window: the menu item and its busy
// rule, the image's layout and the viewer, the start-up text, the about box,
// "8252.ini" byte 6 and the command line.
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest>

#include "app/SettingsFile.h"
#include "hexview/HexViewWindow.h"
#include "shell/AboutBox.h"
#include "tests/shell/GuiRig.h"

using namespace torvane;
using namespace torvane::testing;

namespace {

const char* kLimitedNotice = "This Version is limited to 2048 Bytes Flash & 64 Bytes EEPROM !";
const char* kFullNotice = "Full chip: 8192 bytes flash, 2048 bytes EEPROM.";

QByteArray Ini(std::uint8_t byte6) {
  return QByteArray("\x01\x01\x01\x00\x01\x01", 6) + char(byte6) + QByteArray(1, '\0');
}

// The texts of the about box, opened with "&Info" and closed again.
QStringList AboutTexts(GuiRig& rig) {
  QStringList texts;
  QTimer::singleShot(0, [&] {
    auto* box = rig.Window().findChild<AboutBox*>();
    if (!box) return;
    for (const QLabel* label : box->findChildren<QLabel*>()) texts << label->text();
    box->OkButton()->click();
  });
  rig.Choose(kCmdInfo);
  return texts;
}

}  // namespace

class FullChipTest : public QObject {
  Q_OBJECT

 private slots:
  void startFromTheFile_data();
  void startFromTheFile();
  void toggleKeepsTheSharedBytesAndRepaintsTheViewer();
  void ignoredWhileBusy();
  void saveOptionsCarriesTheOtherBits();
  void commandLineChoosesLikeTheMenu();
};

void FullChipTest::startFromTheFile_data() {
  QTest::addColumn<bool>("fileExists");
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<bool>("on");
  QTest::newRow("no file") << false << QByteArray() << false;
  QTest::newRow("limited edition's file") << true << Ini(0x00) << false;
  QTest::newRow("bit 0") << true << Ini(0x01) << true;
  QTest::newRow("other bits only") << true << Ini(0xFE) << false;
  QTest::newRow("all bits") << true << Ini(0xFF) << true;
  QTest::newRow("7 bytes") << true << Ini(0x01).left(7) << true;
  QTest::newRow("6 bytes") << true << Ini(0x01).left(6) << false;
}

void FullChipTest::startFromTheFile() {
  QFETCH(bool, fileExists);
  QFETCH(QByteArray, file);
  QFETCH(bool, on);
  GuiRig rig;
  if (fileExists) GuiRig::WriteFile(kSettingsFileName, file);
  rig.Start();
  QCOMPARE(rig.Window().Action(kCmdFullChip)->isChecked(), on);
  QCOMPARE(rig.State().Image.Size(), std::size_t(on ? 10240 : 2112));
  QCOMPARE(rig.StatusText(), QString(on ? kFullNotice : kLimitedNotice));
  const QStringList about = AboutTexts(rig);
  QVERIFY2(about.contains(on ? "(8192 Bytes Flash / 2048 Bytes EEPROM)"
                             : "(2048 Bytes Flash / 64 Bytes EEPROM)"),
           qPrintable(about.join('|')));
  QVERIFY(about.contains("Mirrow Version"));
}

void FullChipTest::toggleKeepsTheSharedBytesAndRepaintsTheViewer() {
  GuiRig rig;
  rig.Start();
  ImageBuffer& image = rig.State().Image;
  image.FillAll(0x66);
  rig.Choose(kCmdView);
  auto* viewer = qobject_cast<HexViewWindow*>(rig.Window().Viewer().Window());
  QVERIFY(viewer);
  QCOMPARE(viewer->ScrollBar()->maximum(), 120);

  rig.Choose(kCmdFullChip);
  QVERIFY(rig.Window().Action(kCmdFullChip)->isChecked());
  QCOMPARE(int(rig.State().Record.Get(Settings::ExtensionBits)), 0x01);
  QCOMPARE(rig.StatusText(), QString(kFullNotice));
  QCOMPARE(image.Size(), std::size_t(10240));
  for (std::size_t i = 0; i < image.Size(); ++i) {
    const bool shared = i < 2048 || (i >= 8192 && i < 8256);
    QCOMPARE(int(image.Get(i)), shared ? 0x66 : 0x00);
  }
  // The viewer shows all 640 rows now, once the image's change has reached
  // it: the end is row 628.
  QTRY_COMPARE(viewer->ScrollBar()->maximum(), 628);
  QTest::keyClick(viewer, Qt::Key_End);
  QCOMPARE(viewer->Model().Top(), 628u * 16);
  QCOMPARE(QString::fromStdString(viewer->Model().RowAt(11).address), QString("07F0"));
  QVERIFY(viewer->Model().RowAt(11).data);

  // Back to the limited edition: the view comes back within its 132 rows.
  image.FillAll(0x77);
  rig.Choose(kCmdFullChip);
  QVERIFY(!rig.Window().Action(kCmdFullChip)->isChecked());
  QCOMPARE(int(rig.State().Record.Get(Settings::ExtensionBits)), 0x00);
  QCOMPARE(rig.StatusText(), QString(kLimitedNotice));
  QCOMPARE(image.Size(), std::size_t(2112));
  QCOMPARE(int(image.Get(2111)), 0x77);
  QTRY_COMPARE(viewer->ScrollBar()->maximum(), 120);
  QCOMPARE(viewer->Model().Top(), 120u * 16);
  QCOMPARE(viewer->ScrollBar()->value(), 120);
  viewer->close();
}

void FullChipTest::ignoredWhileBusy() {
  GuiRig rig;
  rig.Start();
  rig.State().BusyFlag = true;
  rig.Choose(kCmdFullChip);
  QVERIFY(!rig.Window().Action(kCmdFullChip)->isChecked());
  QCOMPARE(int(rig.State().Record.Get(Settings::ExtensionBits)), 0x00);
  QCOMPARE(rig.State().Image.Size(), std::size_t(2112));
  QCOMPARE(rig.StatusText(), QString(kLimitedNotice));
  rig.State().BusyFlag = false;
}

void FullChipTest::saveOptionsCarriesTheOtherBits() {
  GuiRig rig;
  GuiRig::WriteFile(kSettingsFileName, Ini(0xA4));
  rig.Start();
  QVERIFY(!rig.Window().Action(kCmdFullChip)->isChecked());
  rig.Choose(kCmdFullChip);
  rig.Choose(kCmdSaveOptions);
  QCOMPARE(GuiRig::ReadFile(kSettingsFileName), Ini(0xA5));
  rig.Choose(kCmdFullChip);
  rig.Choose(kCmdSaveOptions);
  QCOMPARE(GuiRig::ReadFile(kSettingsFileName), Ini(0xA4));
  rig.Choose(kCmdFullChip);
  rig.Choose(kCmdSaveOptions);

  // The next start finds the option on.
  GuiRig next;
  QDir::setCurrent(rig.Folder());
  next.Start();
  QVERIFY(next.Window().Action(kCmdFullChip)->isChecked());
  QCOMPARE(next.State().Image.Size(), std::size_t(10240));
}

void FullChipTest::commandLineChoosesLikeTheMenu() {
  for (const bool on : {true, false}) {
    LaunchOptions options;
    options.fullChip = on;
    GuiRig rig(options);
    GuiRig::WriteFile(kSettingsFileName, Ini(on ? 0x00 : 0x01));
    rig.Start();
    QCOMPARE(rig.Window().Action(kCmdFullChip)->isChecked(), on);
    QCOMPARE(rig.State().Image.Size(), std::size_t(on ? 10240 : 2112));
    QCOMPARE(rig.StatusText(), QString(on ? kFullNotice : kLimitedNotice));
    // In memory only, like a menu choice.
    QCOMPARE(GuiRig::ReadFile(kSettingsFileName), Ini(on ? 0x00 : 0x01));
  }
}

QTEST_MAIN(FullChipTest)
#include "FullChipTest.moc"
