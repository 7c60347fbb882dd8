// SPDX-License-Identifier: GPL-2.0-or-later
// The window with the cable on GPIO lines.
#include <QAction>
#include <QtTest>

#include "app/SettingsFile.h"
#include "port/gpio/GpioPort.h"
#include "tests/shell/GuiRig.h"

using namespace torvane;
using namespace torvane::testing;

namespace {

LaunchOptions GpioOptions(const std::string& chip) {
  LaunchOptions options;
  options.access = LaunchOptions::Access::Gpio;
  options.gpio = GpioLines{chip, 10, 11, 25, 9};
  return options;
}

QByteArray Bytes(std::initializer_list<int> values) {
  QByteArray out;
  for (int v : values) out.append(static_cast<char>(v));
  return out;
}

}  // namespace

class GpioWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void statusBarNamesTheLinesAndPortItemsDoNothing();
  void missingChipIsToldOnTheStatusBar();
};

void GpioWindowTest::statusBarNamesTheLinesAndPortItemsDoNothing() {
  // The simulated cable stands in for the GPIO lines: what is tested here is
  // the window's side.
  GuiRig rig(GpioOptions("gpiochip0"));
  const QByteArray file = Bytes({1, 1, 1, 1, 1, 1, 0, 0});  // LPT 2
  GuiRig::WriteFile(kSettingsFileName, file);
  rig.Start();
  QCOMPARE(rig.StatusText(), QString("GPIO cable on gpiochip0: MOSI 10, SCK 11, RST 25, MISO 9"));
  QCOMPARE(int(rig.Port().DataRegister(0x278)), 0x80);

  for (CommandId id : {kCmdLpt1, kCmdLpt2, kCmdLpt3})
    QVERIFY(!rig.Window().Action(id)->isEnabled());
  QVERIFY(rig.Window().Action(kCmdDriverMode)->isEnabled());
  // Even when the command reaches the dispatcher, the choice stays.
  rig.Window().Dispatcher().Dispatch(kCmdLpt3);
  QVERIFY(rig.Window().Action(kCmdLpt2)->isChecked());
  QCOMPARE(int(rig.State().PortBase.load()), 0x278);

  // Save Options keeps the file's own port and nothing of the GPIO lines.
  rig.Choose(kCmdSaveOptions);
  QCOMPARE(GuiRig::ReadFile(kSettingsFileName), file);
}

void GpioWindowTest::missingChipIsToldOnTheStatusBar() {
  // The real library on a machine without that chip: told on the status
  // bar, as a missing parallel port is, without a box.
  GpioPort port(GpioLines{"gpiochip9", 10, 11, 25, 9});
  GuiRig rig(GpioOptions("gpiochip9"), &port);
  rig.Start();
  QCOMPARE(rig.StatusText(), QString("No GPIO chip gpiochip9: `gpiodetect` lists the chips"));
  QVERIFY(rig.Desktop().errors.empty());
}

QTEST_MAIN(GpioWindowTest)
#include "GpioWindowTest.moc"
