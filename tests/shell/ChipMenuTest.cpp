// SPDX-License-Identifier: GPL-2.0-or-later
// The Chip submenu: bits 5-7 of "8252.ini" byte 6 at start, the chip box's
// name, the image's sizes and the Data box of a chip without EEPROM.
#include <QCheckBox>
#include <QLineEdit>
#include <QtTest>

#include "app/SettingsFile.h"
#include "core/ExtensionOptions.h"
#include "shell/MainLayout.h"
#include "tests/shell/GuiRig.h"

using namespace torvane;
using namespace torvane::testing;

namespace {

QByteArray Ini(std::uint8_t byte6) {
  return QByteArray("\x01\x01\x01\x00\x01\x01", 6) + char(byte6) + QByteArray(1, '\0');
}

}  // namespace

class ChipMenuTest : public QObject {
  Q_OBJECT

 private slots:
  void startFromTheFile_data();
  void startFromTheFile();
  void choosingAChipFollowsItsMemories();
  void comingBackFindsTheBytesAndTheDataTick_data();
  void comingBackFindsTheBytesAndTheDataTick();
  void aSilentSocketNamesTheOtherChips_data();
  void aSilentSocketNamesTheOtherChips();
  void autoChoosesTheChipOfTheSignature_data();
  void autoChoosesTheChipOfTheSignature();
  void aProtectedChipIsNotReadAsBlank();
};

void ChipMenuTest::startFromTheFile_data() {
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<int>("chip");
  QTest::addColumn<QString>("title");
  QTest::addColumn<int>("size");
  QTest::addColumn<QString>("notice");
  QTest::addColumn<QString>("eraseQuestion");
  const QString limited = "This Version is limited to 2048 Bytes Flash & 64 Bytes EEPROM !";
  const QString withData =
      "This will delete all contents within the chip\n(Codemem, Datamem, Fuses) !\n\nAre you sure "
      "?";
  const QString withoutData =
      "This will delete all contents within the chip\n(Codemem, Fuses) !\n\nAre you sure ?";
  QTest::newRow("old file") << Ini(0x00) << 0 << "AT 89 S 8252" << 2112 << limited << withData;
  QTest::newRow("full chip, fast, 12 MHz")
      << Ini(0x0B) << 0 << "AT 89 S 8252" << 10240
      << "Full chip: 8192 bytes flash, 2048 bytes EEPROM." << withData;
  QTest::newRow("AT89S51") << Ini(0x20) << 1 << "AT 89 S 51" << 4096
                           << "Full chip: 4096 bytes flash, no EEPROM." << withoutData;
  QTest::newRow("AT89S52 with the full-chip bit")
      << Ini(0x41) << 2 << "AT 89 S 52" << 8192 << "Full chip: 8192 bytes flash, no EEPROM."
      << withoutData;
  QTest::newRow("a chip this build does not know")
      << Ini(0xE0) << 0 << "AT 89 S 8252" << 2112 << limited << withData;
}

void ChipMenuTest::startFromTheFile() {
  QFETCH(QByteArray, file);
  QFETCH(int, chip);
  QFETCH(QString, title);
  QFETCH(int, size);
  GuiRig rig;
  GuiRig::WriteFile(kSettingsFileName, file);
  rig.Start();
  QVERIFY(rig.Window().Action(static_cast<CommandId>(kCmdChipFirst + chip))->isChecked());
  QCOMPARE(rig.Window().DeviceBox()->text(), title);
  QCOMPARE(rig.State().Image.Size(), std::size_t(size));
  const bool data = chip == 0;
  QCOMPARE(rig.Window().DataBox()->isEnabled(), data);
  QCOMPARE(rig.Window().DataBox()->isChecked(), data);
  QTEST(rig.StatusText(), "notice");
  rig.Desktop().answerOk = false;
  rig.Choose(kCmdErase);
  QCOMPARE(rig.Desktop().questions.size(), std::size_t(1));
  QTEST(QString::fromStdString(rig.Desktop().questions[0].text), "eraseQuestion");
}

void ChipMenuTest::choosingAChipFollowsItsMemories() {
  GuiRig rig;
  GuiRig::WriteFile(kSettingsFileName, Ini(0x01));
  rig.Start();
  rig.State().Image.Set(5, 0x42);
  rig.Choose(static_cast<CommandId>(kCmdChipFirst + 2));
  QCOMPARE(rig.Window().DeviceBox()->text(), QString("AT 89 S 52"));
  QCOMPARE(rig.State().Image.Size(), std::size_t(8192));
  QCOMPARE(rig.State().Image.Get(5), std::uint8_t(0x42));
  QVERIFY(!rig.Window().DataBox()->isEnabled());
  QVERIFY(!rig.Window().DataBox()->isChecked());
  QCOMPARE(rig.State().Record.Get(Settings::ExtensionBits), std::uint8_t(0x41));
  QCOMPARE(rig.StatusText(), QString("AT89S52: 8192 bytes of code flash, no data EEPROM."));

  rig.Choose(static_cast<CommandId>(kCmdChipFirst + 0));
  QCOMPARE(rig.Window().DeviceBox()->text(), QString("AT 89 S 8252"));
  QCOMPARE(rig.State().Image.Size(), std::size_t(10240));
  QVERIFY(rig.Window().DataBox()->isEnabled());
  QCOMPARE(rig.State().Record.Get(Settings::ExtensionBits), std::uint8_t(0x01));
}

void ChipMenuTest::comingBackFindsTheBytesAndTheDataTick_data() {
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<int>("via");
  QTest::addColumn<int>("index");  // an image byte the chip in between has no room for
  QTest::addColumn<bool>("dataTicked");
  QTest::newRow("limited AT89S8252's EEPROM over the AT89S51")
      << Ini(0x00) << 1 << 2048 + 63 << true;
  QTest::newRow("whole AT89S8252's EEPROM over the AT89S52")
      << Ini(0x01) << 2 << 8192 + 2047 << true;
  QTest::newRow("Data left unticked stays so") << Ini(0x01) << 1 << 8192 << false;
  QTest::newRow("the AT89S52's upper flash over the AT89S51") << Ini(0x40) << 1 << 8191 << false;
}

void ChipMenuTest::comingBackFindsTheBytesAndTheDataTick() {
  QFETCH(QByteArray, file);
  QFETCH(int, via);
  QFETCH(int, index);
  QFETCH(bool, dataTicked);
  GuiRig rig;
  GuiRig::WriteFile(kSettingsFileName, file);
  rig.Start();
  const auto home = static_cast<CommandId>(kCmdChipFirst + ChipIndex(rig.State().Record));
  QCheckBox& data = *rig.Window().DataBox();
  if (data.isEnabled()) data.setChecked(dataTicked);
  ImageBuffer& image = rig.State().Image;
  image.Set(std::size_t(index), 0x5A);
  image.Set(0, 0x11);

  rig.Choose(static_cast<CommandId>(kCmdChipFirst + via));
  QVERIFY(std::size_t(index) >= image.Size() || image.Get(std::size_t(index)) != 0x5A);
  QVERIFY(rig.StatusText().endsWith(QString(" ") + kBytesAsideText));
  QVERIFY(!data.isChecked());

  rig.Choose(home);
  QCOMPARE(int(image.Get(std::size_t(index))), 0x5A);
  QCOMPARE(int(image.Get(0)), 0x11);
  QCOMPARE(data.isChecked(), dataTicked);
  QVERIFY(!rig.StatusText().contains(kBytesAsideText));
}

// The failure box of a chip that never answered says which chips would not
// answer as the chosen one, and where to choose them.
void ChipMenuTest::aSilentSocketNamesTheOtherChips_data() {
  QTest::addColumn<int>("chosen");
  QTest::addColumn<int>("socket");
  QTest::addColumn<QString>("advice");
  QTest::newRow("an AT89S52 with the default chip")
      << 0 << 2
      << "No chip answered as an AT89S8252. If the socket holds an AT89S51 or AT89S52, choose it "
         "with --chip (or --chip auto), or in Options \u2192 Chip.";
  QTest::newRow("an AT89S8252 with the AT89S52 chosen")
      << 2 << 0
      << "No chip answered as an AT89S52. If the socket holds an AT89S8252, choose it with "
         "--chip, or in Options \u2192 Chip.";
}

void ChipMenuTest::aSilentSocketNamesTheOtherChips() {
  QFETCH(int, chosen);
  QFETCH(int, socket);
  QFETCH(QString, advice);
  GuiRig rig;
  rig.Start();
  rig.Chip().SetModel(static_cast<ChipId>(socket));
  rig.Choose(static_cast<CommandId>(kCmdChipFirst + chosen));
  rig.Choose(kCmdRead);
  QVERIFY(rig.WaitUntilIdle());
  QCOMPARE(rig.Desktop().errors.size(), std::size_t(1));
  QCOMPARE(QString::fromStdString(rig.Desktop().errors.front()),
           QString("Fatal error:\n\nCould not initialize device !!!\n\n") + advice);
  QCOMPARE(rig.StatusText(), QString("Could not initialize device !!!"));
}

// Chip -> Auto reads the signature at once, at a pace the slowest chip of the
// table stands, and chooses the chip it names; nothing else is chosen.
void ChipMenuTest::autoChoosesTheChipOfTheSignature_data() {
  QTest::addColumn<int>("socket");
  QTest::addColumn<bool>("fast");
  QTest::addColumn<int>("chosen");
  QTest::addColumn<QString>("status");
  QTest::newRow("AT89S52") << 2 << false << 2
                           << "AT89S52 (signature 1E 52 06): 8192 bytes of code flash, no data "
                              "EEPROM.";
  QTest::newRow("AT89S51, fast") << 1 << true << 1
                                 << "AT89S51 (signature 1E 51 06): 4096 bytes of code flash, no "
                                    "data EEPROM.";
  const QString none =
      "No chip answered as an AT89S51 or AT89S52, so no signature could be read. An AT89S8252 "
      "has no signature to read: choose it in Options \u2192 Chip.";
  QTest::newRow("AT89S8252 with an AT89S51 chosen") << 0 << false << 1 << none;
  QTest::newRow("AT89S8252, fast") << 0 << true << 1 << none;
}

void ChipMenuTest::autoChoosesTheChipOfTheSignature() {
  QFETCH(int, socket);
  QFETCH(bool, fast);
  QFETCH(int, chosen);
  QFETCH(QString, status);
  GuiRig rig;
  GuiRig::WriteFile(kSettingsFileName, Ini(0x20 | (fast ? 0x0A : 0x00)));  // AT89S51, 12 MHz
  rig.Start();
  rig.Chip().SetModel(static_cast<ChipId>(socket));
  rig.Choose(kCmdChipAuto);
  QVERIFY(rig.WaitUntilIdle());
  QCOMPARE(rig.StatusText(), status);
  QVERIFY(rig.Window().Action(static_cast<CommandId>(kCmdChipFirst + chosen))->isChecked());
  QCOMPARE(rig.State().Chip().id, static_cast<ChipId>(chosen));
  QVERIFY(rig.Desktop().errors.empty());
  QCOMPARE(rig.Chip().ViolationCount(), std::size_t(0));
}

// A Read of a chip whose lock bits hide its flash leaves the image as it was
// and says why.
void ChipMenuTest::aProtectedChipIsNotReadAsBlank() {
  GuiRig rig;
  GuiRig::WriteFile(kSettingsFileName, Ini(0x40));  // AT89S52
  rig.Start();
  rig.Chip().SetModel(ChipId::At89s52);
  rig.Chip().SetLockBits(0x03);
  rig.State().Image.Set(5, 0x42);
  rig.Choose(kCmdRead);
  QVERIFY(rig.WaitUntilIdle());
  QCOMPARE(rig.StatusText(), QString("The chip is protected (lock mode 3): its flash cannot be "
                                     "read back. Erasing it clears the protection."));
  QCOMPARE(rig.State().Image.Get(5), std::uint8_t(0x42));
}

QTEST_MAIN(ChipMenuTest)
#include "ChipMenuTest.moc"
