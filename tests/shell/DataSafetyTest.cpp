// SPDX-License-Identifier: GPL-2.0-or-later
// The window's side of keeping the user informed: Erase and Protect paint
// their text before their pause, a port that fails at start-up is told, and a
// port pinned with --port keeps the LPT items from pretending to choose the
// device.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPaintEvent>
#include <QtTest>

#include "tests/shell/GuiRig.h"

using namespace torvane;
using namespace torvane::testing;

namespace {

// Notes the label's text and the virtual time at each of its paints.
class PaintLog : public QObject {
 public:
  PaintLog(QLabel* label, VirtualClock& clock) : label_(label), clock_(clock) {
    label->installEventFilter(this);
  }
  struct Paint {
    QString text;
    std::int64_t atNs;
  };
  std::vector<Paint> paints;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == label_ && event->type() == QEvent::Paint)
      paints.push_back({label_->text(), clock_.NowNs()});
    return false;
  }

 private:
  QLabel* label_;
  VirtualClock& clock_;
};

}  // namespace

class DataSafetyTest : public QObject {
  Q_OBJECT

 private slots:
  // Save as does not put an image over the settings file or the simulated
  // chip's state.
  void saveAsRefusesTheProgramsOwnFiles() {
    LaunchOptions options;
    options.simulate = true;
    options.simState = "chip.bin";
    GuiRig rig(options);
    rig.Start();
    const QByteArray settings("\1\1\1\0\1\1\0\0", 8);
    GuiRig::WriteFile("8252.ini", settings);
    GuiRig::WriteFile("chip.bin", "state");
    for (const char* name : {"8252.ini", "chip.bin"}) {
      rig.Desktop().chosenFile = rig.Folder().toStdString() + "/" + name;
      rig.Choose(kCmdSaveAs);
      QVERIFY2(rig.StatusText().contains("save the image under another name"),
               qPrintable(rig.StatusText()));
    }
    QCOMPARE(GuiRig::ReadFile("8252.ini"), settings);
    QCOMPARE(GuiRig::ReadFile("chip.bin"), QByteArray("state"));
  }

  void menuEraseAndProtectPaintBeforeThePause_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("text");
    QTest::newRow("erase") << int(kCmdErase) << "Chip erase procedure finished.";
    QTest::newRow("protect") << int(kCmdProtect) << "Chip protect procedure finished.";
  }

  void menuEraseAndProtectPaintBeforeThePause() {
    QFETCH(int, command);
    QFETCH(QString, text);
    GuiRig rig;
    rig.Start();
    QVERIFY(QTest::qWaitForWindowExposed(&rig.Window()));
    QCoreApplication::processEvents();
    PaintLog log(rig.Window().StatusLine(), rig.Time());
    // The command runs on the GUI thread: no event is handled until it returns.
    rig.Choose(static_cast<CommandId>(command));
    const std::int64_t endNs = rig.Time().NowNs();
    bool paintedInTime = false;
    for (const auto& paint : log.paints)
      if (paint.text == text && paint.atNs <= endNs - 1'000'000'000) paintedInTime = true;
    QVERIFY2(paintedInTime, "the completion text was not painted before the 1 s pause");
  }

  void aPortThatFailsAtTheStartUpIdleValueIsTold() {
    GuiRig rig;
    SimFaults faults;
    faults.portLostAfter = 0;
    rig.Chip().SetFaults(faults);
    rig.Start();
    QVERIFY2(rig.StatusText().startsWith(
                 "The port /dev/parport0 failed while writing the data register"),
             qPrintable(rig.StatusText()));
  }

  void pinnedPortDisablesTheLptItems() {
    LaunchOptions options;
    options.portDevice = "/dev/parport7";
    GuiRig rig(options);
    rig.Start();
    for (CommandId id : {kCmdLpt1, kCmdLpt2, kCmdLpt3})
      QVERIFY2(!rig.Window().Action(id)->isEnabled(), "an LPT item is still enabled");
    QVERIFY2(rig.StatusText().contains("/dev/parport7"), qPrintable(rig.StatusText()));
    const auto baseBefore = rig.State().PortBase.load();
    const auto indexBefore = rig.State().Record.Get(Settings::PortIndex);
    rig.Choose(kCmdLpt2);
    rig.Window().Dispatcher().Dispatch(kCmdLpt3);
    QCOMPARE(rig.State().PortBase.load(), baseBefore);
    QCOMPARE(rig.State().Record.Get(Settings::PortIndex), indexBefore);
  }

  // The simulated chip is the cable then: the node means nothing to it.
  void pinnedPortWithTheSimulatedChipKeepsTheLptItems() {
    LaunchOptions options;
    options.portDevice = "/dev/parport7";
    options.simulate = true;
    GuiRig rig(options);
    rig.Start();
    QVERIFY(rig.Window().Action(kCmdLpt2)->isEnabled());
    QVERIFY2(!rig.StatusText().contains("/dev/parport7"), qPrintable(rig.StatusText()));
    // The Port menu says what stands in for the port, before its items.
    const auto* ports = qobject_cast<QMenu*>(rig.Window().Action(kCmdLpt1)->parent());
    QVERIFY(ports);
    const QAction* first = ports->actions().value(0);
    QCOMPARE(first->text(), QString("Simulated chip in use (--simulate)"));
    QVERIFY(!first->isEnabled());
  }

  // Direct I/O goes by the LPT base; a node given with it pins nothing.
  void pinnedPortWithDirectAccessKeepsTheLptItems() {
    LaunchOptions options;
    options.portDevice = "/dev/parport7";
    options.access = LaunchOptions::Access::Direct;
    GuiRig rig(options);
    rig.Start();
    QVERIFY(rig.Window().Action(kCmdLpt2)->isEnabled());
    QVERIFY2(!rig.StatusText().contains("/dev/parport7"), qPrintable(rig.StatusText()));
  }

  void withoutAPinnedPortTheLptItemsChoose() {
    GuiRig rig;
    rig.Start();
    QCOMPARE(qobject_cast<QMenu*>(rig.Window().Action(kCmdLpt1)->parent())->actions().value(0),
             rig.Window().Action(kCmdLpt1));
    for (CommandId id : {kCmdLpt1, kCmdLpt2, kCmdLpt3})
      QVERIFY(rig.Window().Action(id)->isEnabled());
    rig.Choose(kCmdLpt2);
    QCOMPARE(int(rig.State().PortBase.load()), 0x278);
  }
};

QTEST_MAIN(DataSafetyTest)
#include "DataSafetyTest.moc"
