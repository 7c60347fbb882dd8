// SPDX-License-Identifier: GPL-2.0-or-later
// The window on the Arduino bridge: the board found on the serial ports (a
// host-built board behind a fake port), named on the status bar.
// clang-format off
// The host-built board before Qt: Qt's slots macro would take a name of it.
#include "tests/support/FakeBootloader.h"
#include "tests/support/FakeSerialPorts.h"
// clang-format on

#include <QAction>
#include <QtTest>

#include "app/CableTable.h"
#include "port/bridge/BridgeErrors.h"
#include "port/bridge/OpenBridge.h"
#include "tests/shell/GuiRig.h"

using namespace torvane;
using namespace torvane::testing;

class BridgeWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void statusBarNamesTheBoardAndDriverModeSaysItDoesNotApply();
  void failuresPointToThePortMenu_data();
  void failuresPointToThePortMenu();
  void installBridgeFirmwareAsksThenInstalls();
  void aBoardWithoutOurFirmwareIsOfferedIt_data();
  void aBoardWithoutOurFirmwareIsOfferedIt();
};

namespace {

// One Uno on the serial ports, its bootloader in front of what it runs.
struct BootloaderPorts final : SerialSystem {
  explicit BootloaderPorts(FakeBootloader& b) : board(b) {}
  std::vector<SerialPortInfo> List() override {
    return {{"/dev/ttyACM0", "85735313", "Arduino Uno", true, 0x2341, 0x0043}};
  }
  std::unique_ptr<SerialLine> Open(const std::string&, std::string& error) override {
    return board.Open(error);
  }
  FakeBootloader& board;
};

bool TestFirmware(std::vector<std::uint8_t>& image, std::string&) {
  image.assign(300, 0x5A);
  return true;
}

}  // namespace

void BridgeWindowTest::statusBarNamesTheBoardAndDriverModeSaysItDoesNotApply() {
  FakeSerialPorts ports({UsbPort("/dev/ttyACM0", "85735313", BoardStream::Board::Bridge),
                         UsbPort("/dev/ttyUSB0", "A9", BoardStream::Board::Foreign)});
  LaunchOptions options;
  options.access = LaunchOptions::Access::Bridge;
  GuiRig rig(
      options, nullptr,
      [&](const std::atomic<bool>*, std::string& error, std::string& description, BridgeMiss&) {
        BridgeInfo info;
        auto bridge = OpenBridgeCable(ports, options.bridge, info, error);
        if (bridge) description = BridgeStatusText(info);
        return std::unique_ptr<Cable>(std::move(bridge));
      });
  rig.Start();
  QVERIFY(SpinUntil([&] { return !rig.StatusText().isEmpty(); }));
  QCOMPARE(rig.StatusText(),
           QString("Arduino bridge Torvane bridge on /dev/ttyACM0, firmware 1.6.0"));
  QVERIFY(rig.Window().Action(kCmdBridge)->isChecked());

  QAction* driver = rig.Window().Action(kCmdDriverMode);
  QCOMPARE(driver->text(), QString("Driver Mode (not on the Arduino bridge)"));
  QVERIFY(!driver->isEnabled());
  QVERIFY(rig.Window().Action(kCmdWireMode)->isEnabled());
  QVERIFY(rig.Desktop().errors.empty());
}

void BridgeWindowTest::failuresPointToThePortMenu_data() {
  QTest::addColumn<QString>("named");
  QTest::addColumn<int>("bridges");  // boards with the bridge firmware on USB ports
  QTest::addColumn<QString>("advice");
  const QString tryAgain = " and try again (Options → Port → Arduino bridge).";
  QTest::newRow("no USB serial port") << "auto" << 0 << tryAgain;
  QTest::newRow("no such serial number") << "12345" << 1 << tryAgain;
  QTest::newRow("no such device") << "/dev/ttyACM7" << 1 << tryAgain;
  QTest::newRow("two bridges") << "auto" << 2 << "Leave one plugged in" + tryAgain;
}

// The window has no --bridge to give: what to do next goes through its menu.
void BridgeWindowTest::failuresPointToThePortMenu() {
  QFETCH(QString, named);
  QFETCH(int, bridges);
  QFETCH(QString, advice);
  std::vector<FakeSerialPorts::Port> boards;
  if (bridges >= 1)
    boards.push_back(UsbPort("/dev/ttyACM0", "85735313", BoardStream::Board::Bridge));
  if (bridges >= 2)
    boards.push_back(UsbPort("/dev/ttyACM1", "85735314", BoardStream::Board::Bridge));
  FakeSerialPorts ports(boards);
  LaunchOptions options;
  options.access = LaunchOptions::Access::Bridge;
  options.bridge = named.toStdString();
  GuiRig rig(
      options, nullptr,
      [&](const std::atomic<bool>*, std::string& error, std::string& description, BridgeMiss&) {
        BridgeInfo info;
        auto bridge = OpenBridgeCable(ports, options.bridge, info, error);
        if (bridge)
          description = BridgeStatusText(info);
        else
          error = BridgeAdviceForWindow(error);
        return std::unique_ptr<Cable>(std::move(bridge));
      });
  rig.Start();
  QVERIFY(SpinUntil([&] { return !rig.StatusText().isEmpty(); }));
  const QString text = rig.StatusText();
  QVERIFY2(text.contains(advice), qPrintable(text));
  QVERIFY2(!text.contains("--bridge"), qPrintable(text));
}

// Options -> Port -> Install bridge firmware…: the question first, with the
// board's port; then the firmware (this build's image) on the board, and the
// status bar says so. The install is a job on the job's thread: the window
// goes on (its job controls held) while the question waits and the pages go.
void BridgeWindowTest::installBridgeFirmwareAsksThenInstalls() {
  FakeBootloader board;
  BootloaderPorts ports(board);
  GuiRig rig;
  rig.Start();
  rig.Window().Dispatcher().SetBridgeInstallSources(ports, TestFirmware);
  rig.Desktop().answerOk = false;
  rig.Choose(kCmdInstallBridge);
  QVERIFY(rig.State().BusyFlag.load());
  QVERIFY(rig.Window().HoldsJobControls());
  QVERIFY(rig.WaitUntilIdle());
  QCOMPARE(rig.Desktop().questions.size(), std::size_t{1});
  QCOMPARE(QString::fromStdString(rig.Desktop().questions[0].text),
           QString("Install Torvane's bridge firmware on the board at /dev/ttyACM0? What it runs "
                   "now will be replaced."));
  QCOMPARE(board.opens, 0);
  rig.Desktop().answerOk = true;
  rig.Choose(kCmdInstallBridge);
  QVERIFY(rig.WaitUntilIdle());
  QVERIFY2(rig.Desktop().errors.empty(),
           rig.Desktop().errors.empty() ? "" : rig.Desktop().errors[0].c_str());
  QVERIFY(rig.StatusText().startsWith(QString::fromStdString(
      "The bridge firmware " + OwnFirmwareVersion() + " is on the board at /dev/ttyACM0")));
  QVERIFY(board.pagesWritten > 0);
}

void BridgeWindowTest::aBoardWithoutOurFirmwareIsOfferedIt_data() {
  QTest::addColumn<int>("runs");  // BoardStream::Board
  QTest::addColumn<bool>("window");
  QTest::addColumn<bool>("yes");
  const int sketch = static_cast<int>(BoardStream::Board::Foreign);
  QTest::newRow("another sketch, yes") << sketch << true << true;
  QTest::newRow("another sketch, no") << sketch << true << false;
  QTest::newRow("older firmware, yes")
      << static_cast<int>(BoardStream::Board::OldFirmware) << true << true;
  QTest::newRow("the command line") << sketch << false << true;
}

// A Read on the Port menu's Arduino bridge finds a board without our
// firmware: the window asks to install it, and after a yes the bridge opens
// once more and the Read goes on; after a no, or from the command line
// (which asks nothing), the Read fails with the text of what was found.
void BridgeWindowTest::aBoardWithoutOurFirmwareIsOfferedIt() {
  QFETCH(int, runs);
  QFETCH(bool, window);
  QFETCH(bool, yes);
  FakeBootloader board;
  board.application = static_cast<BoardStream::Board>(runs);
  BootloaderPorts ports(board);
  LaunchOptions options;
  options.access = LaunchOptions::Access::Bridge;
  std::vector<std::string> failures;
  GuiRig rig(options, nullptr,
             [&](const std::atomic<bool>* stop, std::string& error, std::string& description,
                 BridgeMiss& miss) {
               BridgeInfo info;
               auto bridge = OpenBridgeCable(ports, kBridgeAuto, info, error, 300, stop, {}, &miss);
               if (bridge)
                 description = BridgeStatusText(info);
               else
                 failures.push_back(error = BridgeAdviceForWindow(error));
               return std::unique_ptr<Cable>(std::move(bridge));
             });
  rig.Window().Dispatcher().SetBridgeInstallSources(ports, TestFirmware);
  // The command line's cables are the same, with no offer.
  if (!window) rig.Cables()->SetBridgeOffer({});
  rig.Desktop().answerOk = true;
  rig.Start();
  QVERIFY(rig.WaitUntilIdle());
  // The window's own opening at its start asks nothing.
  QVERIFY(rig.Desktop().questions.empty());
  rig.Desktop().answerOk = yes;
  rig.Choose(kCmdRead);
  QVERIFY(rig.WaitUntilIdle());

  const std::size_t asked = window ? 1 : 0;
  QCOMPARE(rig.Desktop().questions.size(), asked);
  if (asked)
    QCOMPARE(QString::fromStdString(rig.Desktop().questions[0].text),
             QString("Install Torvane's bridge firmware on the board at /dev/ttyACM0? What it "
                     "runs now will be replaced."));
  const bool installed = window && yes;
  QCOMPARE(board.pagesWritten > 0, installed);
  if (installed) {
    QVERIFY2(rig.Desktop().errors.empty(),
             rig.Desktop().errors.empty() ? "" : rig.Desktop().errors[0].c_str());
    QCOMPARE(failures.size(), std::size_t{2});  // the start's and the Read's first
  } else {
    QVERIFY(!failures.empty());
    QVERIFY2(rig.StatusText() == QString::fromStdString(failures.back()),
             qPrintable(rig.StatusText()));
  }
}

QTEST_MAIN(BridgeWindowTest)
#include "BridgeWindowTest.moc"
