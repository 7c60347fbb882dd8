// SPDX-License-Identifier: GPL-2.0-or-later
// The main window's commands: options, ports and cables, the image commands,
// the busy flag, the jobs and the file commands, all through menu or buttons.
#include <QCheckBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QtTest>
#include <thread>

#include "app/Jobs.h"
#include "app/SettingsFile.h"
#include "chip/ChipOperations.h"
#include "shell/MainLayout.h"
#include "tests/shell/GuiRig.h"

using namespace torvane;
using namespace torvane::testing;

namespace {

// The questions exactly as the user reads them.
const char* const kExpectedEraseQuestion =
    "This will delete all contents within the chip\n(Codemem, Datamem, Fuses) !\n\nAre you sure ?";
const char* const kExpectedWriteQuestion =
    "You are about to write new data to the AT 89 S 8252.\n\n"
    "This will overwrite the previous contents within the chip.\n\nAre you sure ?";

constexpr int kMenu = -1;

std::size_t ButtonRowOf(CommandId id) {
  for (std::size_t row = 0; row < kButtonCount; ++row)
    if (kButtonTable[row].command == id) return row;
  return kButtonCount;
}

// Menu (kMenu) or the button that runs the same command.
void Give(GuiRig& rig, int id, int button) {
  if (button == kMenu)
    rig.Choose(static_cast<CommandId>(id));
  else
    rig.Window().Button(static_cast<std::size_t>(button))->click();
}

std::uint8_t Pattern(unsigned a, unsigned seed) {
  return static_cast<std::uint8_t>(a * 7 + seed);
}

void FillChip(SimulatedChip& chip, unsigned seed) {
  for (unsigned a = 0; a < ImageBuffer::kCodeSize; ++a) chip.SetCode(a, Pattern(a, seed));
  for (unsigned a = 0; a < ImageBuffer::kDataSize; ++a) chip.SetData(a, Pattern(a, seed + 1));
}

void FillImage(ImageBuffer& image, unsigned seed) {
  for (unsigned a = 0; a < ImageBuffer::kCodeSize; ++a) image.Set(a, Pattern(a, seed));
  for (unsigned a = 0; a < ImageBuffer::kDataSize; ++a)
    image.Set(ImageBuffer::kDataOffset + a, Pattern(a, seed + 1));
}

bool ChipHolds(SimulatedChip& chip, unsigned seed) {
  for (unsigned a = 0; a < ImageBuffer::kCodeSize; ++a)
    if (chip.Code(a) != Pattern(a, seed)) return false;
  for (unsigned a = 0; a < ImageBuffer::kDataSize; ++a)
    if (chip.Data(a) != Pattern(a, seed + 1)) return false;
  return true;
}

bool ChipBlank(SimulatedChip& chip) {
  for (unsigned a = 0; a < ImageBuffer::kCodeSize; ++a)
    if (chip.Code(a) != 0xFF) return false;
  return true;
}

// Everything a command could change that a user or the file system would see.
QString Observable(GuiRig& rig, const QSignalSpy& quits) {
  MainWindow& window = rig.Window();
  Programmer& state = rig.State();
  QString marks;
  for (int id : {kCmdAutoErase, kCmdAutoProtect, kCmdConfirmWriting, kCmdLpt1, kCmdLpt2, kCmdLpt3,
                 kCmdDriverMode, kCmdWireMode})
    marks += window.Action(static_cast<CommandId>(id))->isChecked() ? '1' : '0';
  const auto record = state.Record.Snapshot();
  unsigned imageSum = 0;
  for (std::size_t i = 0; i < ImageBuffer::kSize; ++i)
    imageSum = imageSum * 31 + state.Image.Get(i);
  return QString(
             "marks %1 record %2 image %3 port %4 mode %5 status '%6' desk %7 quits %8 "
             "ini %9 viewer %10 frames %11 boxes %12%13")
      .arg(marks)
      .arg(QByteArray(reinterpret_cast<const char*>(record.data()), record.size()).toHex())
      .arg(imageSum)
      .arg(state.PortBase.load())
      .arg(state.Variant.load() == CableVariant::Driver ? "driver" : "wire")
      .arg(rig.StatusText())
      .arg(rig.Desktop().Calls())
      .arg(quits.count())
      .arg(QFile::exists("8252.ini"))
      .arg(window.Viewer().IsOpen())
      .arg(rig.Chip().FrameCount())
      .arg(window.CodeBox()->isChecked())
      .arg(window.DataBox()->isChecked());
}

// Counts the progress bar's showings and checks each covers the status bar.
class ProgressWatch : public QObject {
 public:
  explicit ProgressWatch(MainWindow& window) : window_(window) {
    window.Progress()->installEventFilter(this);
  }
  int shows = 0;
  int hides = 0;
  bool coveredBar = true;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      ++shows;
      coveredBar &= window_.Progress()->geometry() == window_.StatusBarWidget()->geometry();
    } else if (event->type() == QEvent::Hide) {
      ++hides;
    }
    return false;
  }

 private:
  MainWindow& window_;
};

}  // namespace

class CommandTest : public QObject {
  Q_OBJECT

 private slots:
  void optionToggles_data();
  void optionToggles();
  void portsAndCables_data();
  void portsAndCables();
  void clearAndFill_data();
  void clearAndFill();
  void clearRepaintsTheViewer();
  void oneViewerOnly();
  void droppedWhileBusy_data();
  void droppedWhileBusy();
  void aJobHoldsItsControlsUntilItsEnd_data();
  void aJobHoldsItsControlsUntilItsEnd();
  void closeWhileAJobWaits();
  void closeDuringAWrite_data();
  void closeDuringAWrite();
  void quitEndsTheLoop();
  void readThroughTheButton();
  void confirmations_data();
  void confirmations();
  void protectAsksNothing();
  void fastProgrammingOption();
  void crystalFromTheCommandLine();
  void loadAndSaveThroughTheDialog();
};

void CommandTest::optionToggles_data() {
  QTest::addColumn<int>("id");
  QTest::addColumn<int>("field");
  QTest::addColumn<int>("fromFile");
  QTest::newRow("auto chip erase") << int(kCmdAutoErase) << int(Settings::AutoChipErase) << 1;
  QTest::newRow("auto chip protect") << int(kCmdAutoProtect) << int(Settings::AutoChipProtect) << 1;
  QTest::newRow("confirm writing") << int(kCmdConfirmWriting) << int(Settings::ConfirmWriting) << 1;
  QTest::newRow("auto chip erase from 5")
      << int(kCmdAutoErase) << int(Settings::AutoChipErase) << 5;
}

void CommandTest::optionToggles() {
  QFETCH(int, id);
  QFETCH(int, field);
  QFETCH(int, fromFile);
  GuiRig rig;
  QByteArray file(8, 0);
  file[field] = static_cast<char>(fromFile);
  GuiRig::WriteFile("8252.ini", file);
  rig.Start();
  const auto command = static_cast<CommandId>(id);
  const auto byte = static_cast<Settings::Field>(field);
  QVERIFY(rig.Window().Action(command)->isChecked());
  QCOMPARE(int(rig.State().Record.Get(byte)), fromFile);
  rig.Choose(command);
  QVERIFY(!rig.Window().Action(command)->isChecked());
  QCOMPARE(int(rig.State().Record.Get(byte)), 0);
  rig.Choose(command);
  QVERIFY(rig.Window().Action(command)->isChecked());
  QCOMPARE(int(rig.State().Record.Get(byte)), 1);
}

void CommandTest::portsAndCables_data() {
  QTest::addColumn<QList<int>>("commands");
  QTest::addColumn<QList<int>>("marked");
  QTest::addColumn<int>("portBase");
  QTest::addColumn<int>("portIndex");
  QTest::addColumn<int>("connectionMode");
  QTest::addColumn<int>("driverSelected");
  QTest::addColumn<QString>("status");
  const QString limited = kNoticeText;
  QTest::newRow("lpt 2") << QList<int>{kCmdLpt2} << QList<int>{kCmdLpt2, kCmdWireMode} << 0x278 << 1
                         << 1 << 0 << "Port: LPT 2 (0x278), used from the next operation.";
  QTest::newRow("lpt 3") << QList<int>{kCmdLpt3} << QList<int>{kCmdLpt3, kCmdWireMode} << 0x3BC << 2
                         << 1 << 0 << "Port: LPT 3 (0x3BC), used from the next operation.";
  QTest::newRow("lpt 3, lpt 1") << QList<int>{kCmdLpt3, kCmdLpt1}
                                << QList<int>{kCmdLpt1, kCmdWireMode} << 0x378 << 0 << 1 << 0
                                << "Port: LPT 1 (0x378), used from the next operation.";
  QTest::newRow("driver") << QList<int>{kCmdDriverMode} << QList<int>{kCmdLpt1, kCmdDriverMode}
                          << 0x378 << 0 << 0 << 255 << limited;
  QTest::newRow("driver, wire") << QList<int>{kCmdDriverMode, kCmdWireMode}
                                << QList<int>{kCmdLpt1, kCmdWireMode} << 0x378 << 0 << 255 << 0
                                << limited;
  QTest::newRow("wire again") << QList<int>{kCmdWireMode} << QList<int>{kCmdLpt1, kCmdWireMode}
                              << 0x378 << 0 << 255 << 0 << limited;
  QTest::newRow("bridge")
      << QList<int>{kCmdBridge} << QList<int>{kCmdBridge, kCmdWireMode} << 0x378 << 3 << 1 << 0
      << "Port: the Arduino bridge, looked for on the USB serial ports at the next operation.";
}

void CommandTest::portsAndCables() {
  QFETCH(QList<int>, commands);
  QFETCH(QList<int>, marked);
  GuiRig rig;
  rig.Start();
  for (int id : commands) rig.Choose(static_cast<CommandId>(id));
  QList<int> shown;
  for (int id : {kCmdLpt1, kCmdLpt2, kCmdLpt3, kCmdBridge, kCmdDriverMode, kCmdWireMode})
    if (rig.Window().Action(static_cast<CommandId>(id))->isChecked()) shown << id;
  QCOMPARE(shown, marked);
  // The bridge's own wires have no Driver Mode, and its item says so.
  const bool bridge = marked.contains(kCmdBridge);
  QCOMPARE(rig.State().Bridge.load(), bridge);
  QCOMPARE(rig.Window().Action(kCmdDriverMode)->isEnabled(), !bridge);
  QCOMPARE(rig.Window().Action(kCmdDriverMode)->text().contains("not on the Arduino bridge"),
           bridge);
  QTEST(int(rig.State().PortBase.load()), "portBase");
  QTEST(int(rig.State().Record.Get(Settings::PortIndex)), "portIndex");
  // The cable variant in use: connection mode 0 is Driver Mode.
  QFETCH(int, connectionMode);
  QCOMPARE(rig.State().Variant.load() == CableVariant::Driver, connectionMode == 0);
  QTEST(int(rig.State().Record.Get(Settings::DriverSelected)), "driverSelected");
  // A port choice says so, and that it is not opened yet.
  QTEST(rig.StatusText(), "status");
  // A choice drives no port; only start-up's idle value is on LPT 1.
  QCOMPARE(int(rig.Port().DataRegister(0x278)), 0);
  QCOMPARE(int(rig.Port().DataRegister(0x3BC)), 0);
  QCOMPARE(int(rig.Port().DataRegister(0x378)), 0x80);
}

void CommandTest::clearAndFill_data() {
  QTest::addColumn<int>("id");
  QTest::addColumn<int>("value");
  QTest::newRow("clear") << int(kCmdClear) << 0x00;
  QTest::newRow("fill") << int(kCmdFill) << 0xFF;
}

void CommandTest::clearAndFill() {
  QFETCH(int, id);
  QFETCH(int, value);
  GuiRig rig;
  rig.Start();
  FillImage(rig.State().Image, 3);
  // The whole image, whatever the boxes say.
  rig.Window().CodeBox()->setChecked(false);
  rig.Window().DataBox()->setChecked(false);
  rig.Choose(static_cast<CommandId>(id));
  for (std::size_t i = 0; i < ImageBuffer::kSize; ++i)
    QCOMPARE(int(rig.State().Image.Get(i)), value);
  QCOMPARE(rig.StatusText(),
           QString("This Version is limited to 2048 Bytes Flash & 64 Bytes EEPROM !"));
  QVERIFY(!rig.State().BusyFlag.load());
}

void CommandTest::clearRepaintsTheViewer() {
  GuiRig rig;
  rig.Start();
  rig.Choose(kCmdView);
  QWidget* viewer = rig.Window().Viewer().Window();
  QVERIFY(viewer);
  QVERIFY(QTest::qWaitForWindowExposed(viewer));
  struct PaintCount : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      paints += event->type() == QEvent::Paint;
      return false;
    }
  } count;
  viewer->installEventFilter(&count);
  rig.Choose(kCmdClear);
  // The image's change reaches the viewer through the event loop.
  QTRY_VERIFY(count.paints > 0);
}

void CommandTest::oneViewerOnly() {
  GuiRig rig;
  rig.Start();
  rig.Window().Button(ButtonRowOf(kCmdView))->click();
  QVERIFY(rig.Window().Viewer().IsOpen());
  QVERIFY(rig.State().HexViewRunning.load());
  QCOMPARE(rig.StatusText(),
           QString("This Version is limited to 2048 Bytes Flash & 64 Bytes EEPROM !"));
  QWidget* first = rig.Window().Viewer().Window();
  rig.Choose(kCmdView);
  QCOMPARE(rig.StatusText(), QString("Hex-View already running !"));
  QCOMPARE(rig.Window().Viewer().Window(), first);
  QVERIFY(!rig.State().BusyFlag.load());
}

void CommandTest::droppedWhileBusy_data() {
  QTest::addColumn<int>("id");
  QTest::addColumn<int>("button");
  for (int id : {kCmdLoad, kCmdSaveAs, kCmdQuit, kCmdRead, kCmdWrite, kCmdProtect, kCmdErase,
                 kCmdAutoErase, kCmdAutoProtect, kCmdConfirmWriting, kCmdSaveOptions, kCmdLpt2,
                 kCmdLpt3, kCmdInfo, kCmdClear, kCmdFill, kCmdView, kCmdDriverMode})
    QTest::addRow("menu %d", id) << id << kMenu;
  for (int id : {int(kCmdFastProgramming), kCmdCrystalFirst + 3})
    QTest::addRow("menu %d", id) << id << kMenu;
  for (std::size_t row = 0; row < kButtonCount; ++row)
    QTest::addRow("button %s", kButtonTable[row].label)
        << int(kButtonTable[row].command) << int(row);
}

// As a job would hold it: whatever arrives meanwhile changes nothing.
void CommandTest::droppedWhileBusy() {
  QFETCH(int, id);
  QFETCH(int, button);
  GuiRig rig;
  rig.Start();
  QSignalSpy quits(&rig.Window(), &MainWindow::QuitRequested);
  FillImage(rig.State().Image, 5);
  rig.State().BusyFlag = true;
  const QString before = Observable(rig, quits);
  Give(rig, id, button);
  QCOMPARE(Observable(rig, quits), before);
  QVERIFY(rig.State().BusyFlag.load());
  rig.State().BusyFlag = false;
}

void CommandTest::aJobHoldsItsControlsUntilItsEnd_data() {
  QTest::addColumn<int>("id");
  QTest::addColumn<QString>("running");
  QTest::newRow("Read") << int(kCmdRead)
                        << "Reading the AT 89 S 8252: Read, Write, Hex-View, Load and Save as "
                           "are back at the end of the job.";
  QTest::newRow("Write") << int(kCmdWrite)
                         << "Writing to the AT 89 S 8252: Read, Write, Hex-View, Load and Save "
                            "as are back at the end of the job.";
}

// From the click to the job's last act the controls that would start work
// are grayed, the others are not, and the status bar names the job.
void CommandTest::aJobHoldsItsControlsUntilItsEnd() {
  QFETCH(int, id);
  QFETCH(QString, running);
  GuiRig rig;
  rig.Start();
  MainWindow& window = rig.Window();
  const auto controls = [&] {
    QString enabled;
    for (std::size_t row = 0; row < kButtonCount; ++row)
      enabled += window.Button(row)->isEnabled() ? '1' : '0';
    enabled += ' ';
    for (int command : {kCmdLoad, kCmdSaveAs, kCmdClear, kCmdFill, kCmdView, kCmdRead, kCmdWrite,
                        kCmdErase, kCmdProtect, kCmdSaveOptions})
      enabled += window.Action(static_cast<CommandId>(command))->isEnabled() ? '1' : '0';
    enabled += ' ';
    for (int command : {kCmdQuit, kCmdAutoErase, kCmdLpt2, kCmdInfo, kCmdHelp})
      enabled += window.Action(static_cast<CommandId>(command))->isEnabled() ? '1' : '0';
    return enabled;
  };
  window.Button(ButtonRowOf(static_cast<CommandId>(id)))->setFocus();
  Give(rig, id, int(ButtonRowOf(static_cast<CommandId>(id))));
  QVERIFY(rig.State().BusyFlag.load());
  QCOMPARE(controls(), QString("00000 0000000000 11110"));
  // A Write first waits on its question, a Read on the GUI thread's showing
  // of its first text.
  QCOMPARE(rig.StatusText(), running);
  QVERIFY(rig.WaitUntilIdle());
  QCOMPARE(controls(), QString("11111 1111111111 11110"));
  QCOMPARE(QApplication::focusWidget(), window.Button(ButtonRowOf(static_cast<CommandId>(id))));
}

void CommandTest::closeWhileAJobWaits() {
  GuiRig rig;
  rig.Start();
  QSignalSpy quits(&rig.Window(), &MainWindow::QuitRequested);
  rig.Window().Button(ButtonRowOf(kCmdWrite))->click();
  QVERIFY(rig.State().BusyFlag.load());
  // The job asks for confirmation first and waits for the GUI thread, which
  // does not serve it yet.
  for (int i = 0; i < 2000 && rig.Ui().QueuedCalls() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  QCOMPARE(rig.Ui().QueuedCalls(), std::size_t{1});

  rig.Choose(kCmdQuit);
  rig.Window().Button(ButtonRowOf(kCmdRead))->click();
  QCOMPARE(quits.count(), 0);
  // The boxes are no commands: they toggle even now.
  rig.Window().CodeBox()->click();
  QVERIFY(!rig.Window().CodeBox()->isChecked());

  rig.Window().close();
  QCOMPARE(quits.count(), 1);
  QCOMPARE(quits.first().first().toInt(), 0);
  QVERIFY(rig.Ui().IsClosed());
  // The question counts as Cancel: the job ends with nothing sent.
  QVERIFY(rig.WaitUntilIdle());
  QVERIFY(rig.Desktop().questions.empty());
  QCOMPARE(rig.Chip().FrameCount(), std::size_t{0});
}

void CommandTest::closeDuringAWrite_data() {
  QTest::addColumn<bool>("stop");
  QTest::newRow("stop it") << true;
  QTest::newRow("keep it") << false;
}

// Once the Write has programmed some code, the window is closed; the user is
// asked, and either the job stops and the window says what the chip holds
// before it goes, or the job and the window go on.
void CommandTest::closeDuringAWrite() {
  QFETCH(bool, stop);
  GuiRig rig;
  rig.Start();
  FillChip(rig.Chip(), 21);
  FillImage(rig.State().Image, 40);
  MainWindow& window = rig.Window();
  QSignalSpy quits(&window, &MainWindow::QuitRequested);
  bool closeAsked = false;
  bool closed = false;
  QObject::connect(window.Progress(), &QProgressBar::valueChanged, &window, [&](int done) {
    if (closeAsked || done < 256 || window.Progress()->maximum() != 2048) return;
    closeAsked = true;
    QTimer::singleShot(0, &window, [&] {
      rig.Desktop().answerOk = stop;
      closed = window.close();
    });
  });
  rig.Window().Button(ButtonRowOf(kCmdWrite))->click();
  QVERIFY(SpinUntil([&] { return closeAsked && !rig.State().BusyFlag.load(); }));
  QVERIFY(SpinUntil([&] { return rig.Desktop().questions.size() == 2; }, 5000));
  QCOMPARE(QString::fromStdString(rig.Desktop().questions[1].text),
           QString("A Write is under way. Stop it and leave the chip partly written?"));
  QCOMPARE(rig.Desktop().questions[1].owner, &window);
  QCOMPARE(closed, stop);
  QCOMPARE(quits.count(), stop ? 1 : 0);
  QCOMPARE(rig.Ui().IsClosed(), stop);
  if (stop) {
    const std::string told =
        "The Write was stopped: the chip holds a partial image; write it again.";
    QCOMPARE(rig.Desktop().errors, std::vector<std::string>{told});
    QCOMPARE(rig.StatusText(), QString::fromStdString(told));
    QCOMPARE(rig.Chip().Code(0), Pattern(0, 40));
    QCOMPARE(int(rig.Chip().Code(ImageBuffer::kCodeSize - 1)), 0xFF);
    QCOMPARE(int(rig.Chip().LockBits()), 0);
    QCOMPARE(int(rig.Port().DataRegister(0x378)), 0x80);
  } else {
    QVERIFY(rig.Desktop().errors.empty());
    QVERIFY(ChipHolds(rig.Chip(), 40));
    QCOMPARE(rig.StatusText(), QString("Chip protect procedure finished."));
    QVERIFY(window.isVisible());
  }
}

void CommandTest::quitEndsTheLoop() {
  GuiRig rig;
  rig.Start();
  QSignalSpy quits(&rig.Window(), &MainWindow::QuitRequested);
  rig.Choose(kCmdQuit);
  QCOMPARE(quits.count(), 1);
  QCOMPARE(quits.first().first().toInt(), 0);
  QVERIFY(rig.Window().isVisible());
  QVERIFY(!rig.Ui().IsClosed());
  QVERIFY(!rig.State().BusyFlag.load());
}

void CommandTest::readThroughTheButton() {
  GuiRig rig;
  rig.Start();
  FillChip(rig.Chip(), 11);
  ProgressWatch progress(rig.Window());
  rig.Window().Button(ButtonRowOf(kCmdRead))->click();
  QVERIFY(rig.WaitUntilIdle());
  for (unsigned a = 0; a < ImageBuffer::kCodeSize; ++a)
    QCOMPARE(rig.State().Image.Get(a), Pattern(a, 11));
  for (unsigned a = 0; a < ImageBuffer::kDataSize; ++a)
    QCOMPARE(rig.State().Image.Get(ImageBuffer::kDataOffset + a), Pattern(a, 12));
  QCOMPARE(progress.shows, 2);
  QCOMPARE(progress.hides, 2);
  QVERIFY(progress.coveredBar);
  QVERIFY(!rig.Window().Progress()->isVisible());
  QCOMPARE(rig.StatusText(), QString("Finished reading 64 bytes from data EEProm."));
}

void CommandTest::confirmations_data() {
  QTest::addColumn<int>("id");
  QTest::addColumn<int>("button");
  QTest::addColumn<bool>("answerOk");
  QTest::addColumn<QString>("question");
  QTest::addColumn<QString>("outcome");
  QTest::addColumn<int>("progressShows");
  const int write = int(ButtonRowOf(kCmdWrite));
  QTest::newRow("erase, OK") << int(kCmdErase) << kMenu << true << kExpectedEraseQuestion << "blank"
                             << 0;
  QTest::newRow("erase, Cancel") << int(kCmdErase) << kMenu << false << kExpectedEraseQuestion
                                 << "untouched" << 0;
  QTest::newRow("write, OK") << int(kCmdWrite) << write << true << kExpectedWriteQuestion
                             << "written" << 2;
  QTest::newRow("write, Cancel") << int(kCmdWrite) << write << false << kExpectedWriteQuestion
                                 << "untouched" << 0;
}

void CommandTest::confirmations() {
  QFETCH(int, id);
  QFETCH(int, button);
  QFETCH(bool, answerOk);
  QFETCH(QString, outcome);
  GuiRig rig;
  rig.Start();
  FillChip(rig.Chip(), 21);
  FillImage(rig.State().Image, 40);
  rig.Desktop().answerOk = answerOk;
  ProgressWatch progress(rig.Window());
  const QString status = rig.StatusText();

  Give(rig, id, button);
  QVERIFY(rig.WaitUntilIdle());
  QCOMPARE(rig.Desktop().questions.size(), std::size_t{1});
  QTEST(QString::fromStdString(rig.Desktop().questions[0].text), "question");
  QCOMPARE(rig.Desktop().questions[0].owner, &rig.Window());
  QTEST(progress.shows, "progressShows");
  if (outcome == "blank") {
    QVERIFY(ChipBlank(rig.Chip()));
    QCOMPARE(rig.StatusText(), QString("Chip erase procedure finished."));
  } else if (outcome == "written") {
    QVERIFY(ChipHolds(rig.Chip(), 40));
    QCOMPARE(rig.StatusText(), QString("Chip protect procedure finished."));
  } else {
    QVERIFY(ChipHolds(rig.Chip(), 21));
    QCOMPARE(rig.Chip().FrameCount(), std::size_t{0});
    QCOMPARE(rig.StatusText(), status);
  }
}

// Fast programming and the crystal: marks from byte 6 of the file, choices
// back into its bits (the others carried) and into the operations at once.
void CommandTest::fastProgrammingOption() {
  GuiRig rig;
  // 0xE9: bit 0 and bits 5-7 set, fast off, crystal 2 (12 MHz).
  GuiRig::WriteFile("8252.ini", QByteArray("\x01\x01\x01\x00\x01\x01\xE9\x00", 8));
  rig.Start();
  MainWindow& window = rig.Window();
  Programmer& p = rig.State();
  const auto crystal = [](int index) { return static_cast<CommandId>(kCmdCrystalFirst + index); };
  QVERIFY(!window.Action(kCmdFastProgramming)->isChecked());
  QVERIFY(window.Action(crystal(2))->isChecked());
  QVERIFY(!p.WindowPace.fast);
  QCOMPARE(p.WindowPace.crystalHz, 12'000'000u);

  rig.Choose(kCmdFastProgramming);
  QVERIFY(window.Action(kCmdFastProgramming)->isChecked());
  QVERIFY(p.WindowPace.fast);
  QCOMPARE(int(p.Record.Get(Settings::ExtensionBits)), 0xEB);
  rig.Choose(crystal(5));
  QVERIFY(window.Action(crystal(5))->isChecked());
  QVERIFY(!window.Action(crystal(2))->isChecked());
  QCOMPARE(p.WindowPace.crystalHz, 24'000'000u);
  QCOMPARE(int(p.Record.Get(Settings::ExtensionBits)), 0xF7);
  rig.Choose(kCmdSaveOptions);
  QCOMPARE(GuiRig::ReadFile("8252.ini").at(6), char(0xF7));
  rig.Choose(kCmdFastProgramming);
  QVERIFY(!window.Action(kCmdFastProgramming)->isChecked());
  QVERIFY(!p.WindowPace.fast);
  QCOMPARE(int(p.Record.Get(Settings::ExtensionBits)), 0xF5);
}

// --crystal with a crystal the menu offers moves the menu's mark; any other
// is used as given and leaves the mark where the file put it.
void CommandTest::crystalFromTheCommandLine() {
  const auto crystal = [](int index) { return static_cast<CommandId>(kCmdCrystalFirst + index); };
  {
    LaunchOptions options;
    options.crystalHz = 16'000'000;
    GuiRig rig(options);
    rig.Start();
    QVERIFY(rig.Window().Action(crystal(3))->isChecked());
    QVERIFY(!rig.Window().Action(crystal(0))->isChecked());
    QCOMPARE(rig.State().WindowPace.crystalHz, 16'000'000u);
  }
  {
    LaunchOptions options;
    // One the menu does not offer: a choice of its own shows it in use.
    options.crystalHz = 7'372'800;
    GuiRig rig(options);
    rig.Start();
    MainWindow& window = rig.Window();
    QAction* given = window.Action(kCmdCommandLineCrystal);
    QVERIFY(given);
    QCOMPARE(given->text(), QString("7.3728 MHz (from the command line)"));
    QVERIFY(given->isChecked());
    QCOMPARE(given->actionGroup(), window.Action(crystal(0))->actionGroup());
    for (int i = 0; i < 6; ++i) QVERIFY(!window.Action(crystal(i))->isChecked());
    QCOMPARE(rig.State().WindowPace.crystalHz, 7'372'800u);
    rig.Choose(crystal(2));
    QVERIFY(!given->isChecked());
    QCOMPARE(rig.State().WindowPace.crystalHz, 12'000'000u);
    rig.Choose(kCmdCommandLineCrystal);
    QVERIFY(given->isChecked());
    QVERIFY(!window.Action(crystal(2))->isChecked());
    QCOMPARE(rig.State().WindowPace.crystalHz, 7'372'800u);
  }
  {
    LaunchOptions options;
    options.crystalHz = 14'000'000;
    GuiRig rig(options);
    // Byte 6: crystal 2 (12 MHz), below the one given; the one above it in
    // the menu is 16 MHz. Neither is taken for it, and the file's stays.
    GuiRig::WriteFile("8252.ini", QByteArray("\x01\x01\x01\x00\x01\x01\xE9\x00", 8));
    rig.Start();
    QCOMPARE(rig.Window().Action(kCmdCommandLineCrystal)->text(),
             QString("14 MHz (from the command line)"));
    QVERIFY(rig.Window().Action(kCmdCommandLineCrystal)->isChecked());
    for (int i = 0; i < 6; ++i) QVERIFY(!rig.Window().Action(crystal(i))->isChecked());
    QCOMPARE(int(rig.State().Record.Get(Settings::ExtensionBits)), 0xE9);
    rig.Choose(kCmdSaveOptions);
    QCOMPARE(GuiRig::ReadFile("8252.ini").at(6), char(0xE9));
  }
}

void CommandTest::protectAsksNothing() {
  GuiRig rig;
  rig.Start();
  rig.Choose(kCmdProtect);
  QVERIFY(rig.Desktop().questions.empty());
  QCOMPARE(int(rig.Chip().LockBits()), 7);
  QCOMPARE(rig.StatusText(), QString("Chip protect procedure finished."));
  QVERIFY(!rig.State().BusyFlag.load());
}

void CommandTest::loadAndSaveThroughTheDialog() {
  GuiRig rig;
  rig.Start();
  Desk& desk = rig.Desktop();
  const std::string file = (rig.Folder() + "/image.bin").toStdString();
  FillImage(rig.State().Image, 60);

  desk.chosenFile = file;
  rig.Window().Button(ButtonRowOf(kCmdSaveAs))->click();
  QCOMPARE(desk.dialogs, (std::vector<std::string>{"save *.hex"}));
  const QByteArray saved = GuiRig::ReadFile(QString::fromStdString(file));
  QCOMPARE(saved.size(), 2048 + 64 + 64);
  QCOMPARE(std::uint8_t(saved[100]), Pattern(100, 60));

  rig.Choose(kCmdClear);
  rig.Window().Button(ButtonRowOf(kCmdLoad))->click();
  QCOMPARE(desk.dialogs.back(), std::string("load *.hex"));
  QCOMPARE(rig.State().Image.Get(100), Pattern(100, 60));

  // Cancel ends a command quietly.
  desk.chosenFile.reset();
  rig.Choose(kCmdClear);
  const QString status = rig.StatusText();
  rig.Choose(kCmdLoad);
  rig.Choose(kCmdSaveAs);
  QCOMPARE(desk.dialogs.size(), std::size_t{4});
  QVERIFY(desk.errors.empty());
  QCOMPARE(rig.StatusText(), status);
  QCOMPARE(int(rig.State().Image.Get(100)), 0);
  QVERIFY(!rig.State().BusyFlag.load());
}

QTEST_MAIN(CommandTest)
#include "CommandTest.moc"
