// SPDX-License-Identifier: GPL-2.0-or-later
// Production runs in the window: the two Options items and their dialogs,
// their own settings file beside "8252.ini" (whose 8 bytes stay), the next
// number on the status bar, and a Write that numbers its chip and logs it as
// the command line does, or is refused before the chip is touched.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

#include "app/production/WindowProductionFile.h"
#include "tests/shell/GuiRig.h"

using namespace torvane;
using namespace torvane::testing;

namespace {

// No question before a Write; code and data ticked.
const QByteArray kIni("\x01\x01\x00\x00\x01\x01\x00\x00", 8);

// Answers the dialog that opens next with fill, then OK.
template <typename Fill>
void AnswerDialog(Fill fill) {
  QTimer::singleShot(10, [fill] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    fill(*dialog);
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  });
}

QString InFolder(GuiRig& rig, const char* name) {
  return rig.Folder() + "/" + name;
}

}  // namespace

class ProductionWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void theDialogsKeepTheirChoicesBesideTheSettings();
  void aWriteNumbersItsChipAndLogsIt();
  void aWriteIsRefusedBeforeTheChipIsTouched();
};

void ProductionWindowTest::theDialogsKeepTheirChoicesBesideTheSettings() {
  GuiRig rig;
  GuiRig::WriteFile(InFolder(rig, "8252.ini"), kIni);
  rig.Start();
  QCOMPARE(rig.Window().Action(kCmdSerialNumber)->text(), QString("Serial number\u2026"));
  QCOMPARE(rig.Window().Action(kCmdLogFile)->text(), QString("Log file\u2026"));
  QVERIFY(!rig.Window().NextSerialLabel()->isVisible());
  AnswerDialog([](QDialog& dialog) {
    dialog.findChild<QCheckBox*>("serialOn")->setChecked(true);
    dialog.findChild<QLineEdit*>("serialAddress")->setText("0x7F0");
    dialog.findChild<QSpinBox*>("serialLength")->setValue(3);
    dialog.findChild<QComboBox*>("serialFormat")->setCurrentText("bcd");
    dialog.findChild<QLineEdit*>("serialNext")->setText("1017");
    dialog.findChild<QLineEdit*>("serialStep")->setText("2");
  });
  rig.Choose(kCmdSerialNumber);
  AnswerDialog([](QDialog& dialog) {
    dialog.findChild<QCheckBox*>("logOn")->setChecked(true);
    dialog.findChild<QLineEdit*>("logPath")->setText("chips.csv");
    dialog.findChild<QComboBox*>("logFormat")->setCurrentIndex(1);
  });
  rig.Choose(kCmdLogFile);
  QCOMPARE(GuiRig::ReadFile(InFolder(rig, kWindowProductionFileName)),
           QByteArray("serial=0x07F0:3:bcd\nstep=2\nlog=chips.csv\nlog-format=csv\n"));
  QCOMPARE(GuiRig::ReadFile(InFolder(rig, kWindowNumberFileName)), QByteArray("1017\n"));
  QCOMPARE(rig.Window().NextSerialLabel()->text(), QString("Next serial: 1017"));
  QVERIFY(rig.Window().NextSerialLabel()->isVisible());
  rig.Choose(kCmdSaveOptions);
  QCOMPARE(GuiRig::ReadFile(InFolder(rig, "8252.ini")), kIni);
  // A place that does not fit the number is told in the dialog, which
  // stays open until cancelled.
  QString problem;
  QTimer::singleShot(10, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    dialog->findChild<QSpinBox*>("serialLength")->setValue(1);
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    problem = dialog->findChild<QLabel*>("problem")->text();
    dialog->reject();
  });
  rig.Choose(kCmdSerialNumber);
  QCOMPARE(problem, QString("The serial number 1017 does not fit 2 BCD digits."));
  QCOMPARE(GuiRig::ReadFile(InFolder(rig, kWindowNumberFileName)), QByteArray("1017\n"));
}

void ProductionWindowTest::aWriteNumbersItsChipAndLogsIt() {
  GuiRig rig;
  GuiRig::WriteFile(InFolder(rig, "8252.ini"), kIni);
  GuiRig::WriteFile(InFolder(rig, kWindowProductionFileName),
                    "serial=0x07F0:2:le\nlog=chips.jsonl\n");
  GuiRig::WriteFile(InFolder(rig, kWindowNumberFileName), "4660\n");
  rig.Start();
  QCOMPARE(rig.Window().NextSerialLabel()->text(), QString("Next serial: 4660"));
  rig.State().Image.FillAll(0xFF);
  rig.Choose(kCmdWrite);
  QVERIFY(rig.WaitUntilIdle());
  QCOMPARE(int(rig.Chip().Code(0x7F0)), 0x34);
  QCOMPARE(int(rig.Chip().Code(0x7F1)), 0x12);
  QCOMPARE(int(rig.State().Image.Get(0x7F0)), 0xFF);
  const QByteArray log = GuiRig::ReadFile(InFolder(rig, "chips.jsonl"));
  QVERIFY2(log.contains("\"outcome\":\"done\""), log.constData());
  QVERIFY2(log.contains("\"cable\":\"ppdev\""), log.constData());
  QVERIFY2(log.contains("\"serial\":4660,\"serial_bytes\":\"34 12\""), log.constData());
  QCOMPARE(log.count('\n'), 1);
  QCOMPARE(rig.Window().NextSerialLabel()->text(), QString("Next serial: 4661"));
  QCOMPARE(GuiRig::ReadFile(InFolder(rig, kWindowNumberFileName)), QByteArray("4661\n"));
}

void ProductionWindowTest::aWriteIsRefusedBeforeTheChipIsTouched() {
  GuiRig rig;
  GuiRig::WriteFile(InFolder(rig, "8252.ini"), kIni);
  GuiRig::WriteFile(InFolder(rig, kWindowProductionFileName), "serial=0x07F0:4:le\n");
  GuiRig::WriteFile(InFolder(rig, kWindowNumberFileName), "7\n");
  rig.Start();
  rig.State().Image.FillAll(0xFF);
  rig.State().Image.Set(0x7F2, 0x00);
  rig.Chip().SetCode(0x7F0, 0x5A);
  rig.Choose(kCmdWrite);
  QVERIFY(rig.WaitUntilIdle());
  const std::string refused =
      "The image already holds data at 0x07F0\u20130x07F3, where the serial number goes.";
  QCOMPARE(rig.Desktop().errors, std::vector<std::string>{refused});
  QCOMPARE(rig.StatusText(), QString::fromStdString(refused));
  QCOMPARE(int(rig.Chip().Code(0x7F0)), 0x5A);
  QCOMPARE(GuiRig::ReadFile(InFolder(rig, kWindowNumberFileName)), QByteArray("7\n"));
}

QTEST_MAIN(ProductionWindowTest)
#include "ProductionWindowTest.moc"
