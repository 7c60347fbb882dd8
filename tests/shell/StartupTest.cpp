// SPDX-License-Identifier: GPL-2.0-or-later
// Start-up from "8252.ini", "Save &Options", and the main window as built.
#include <QActionGroup>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QtTest>

#include "app/SettingsFile.h"
#include "resources/Resources.h"
#include "shell/MainLayout.h"
#include "shell/MainMenu.h"
#include "tests/shell/GuiRig.h"

using namespace torvane;
using namespace torvane::testing;

namespace {

// The marked items as Qt shows them, or as the dispatcher reads them.
QList<int> CheckedItems(MainWindow& window, bool asShown = true) {
  QList<int> checked;
  for (int id : {kCmdAutoErase, kCmdAutoProtect, kCmdConfirmWriting, kCmdLpt1, kCmdLpt2, kCmdLpt3,
                 kCmdDriverMode, kCmdWireMode}) {
    const auto command = static_cast<CommandId>(id);
    if (asShown ? window.Action(command)->isChecked() : window.IsMenuChecked(command))
      checked << id;
  }
  return checked;
}

QByteArray Bytes(std::initializer_list<int> values) {
  QByteArray out;
  for (int v : values) out.append(static_cast<char>(v));
  return out;
}

// The menu as text: "Popup/Item=id", "Popup/-" for a separator, with "[x]"
// for a checkable item, "(o)" for an exclusive one and "~" when grayed.
void Describe(const QMenu* menu, const QString& path, QStringList& out) {
  for (QAction* action : menu->actions()) {
    if (action->isSeparator()) {
      out << path + "/-";
    } else if (action->menu()) {
      Describe(action->menu(), path + "/" + action->text(), out);
    } else {
      QString mark = action->actionGroup() && action->actionGroup()->isExclusive() ? "(o)"
                     : action->isCheckable()                                       ? "[x]"
                                                                                   : "";
      out << QString("%1/%2=%3%4%5")
                 .arg(path, action->text(), QString::number(action->data().toInt()), mark,
                      action->isEnabled() ? "" : "~");
    }
  }
}

}  // namespace

class StartupTest : public QObject {
  Q_OBJECT

 private slots:
  void settingsAtStart_data();
  void settingsAtStart();
  void commandLineChoosesLikeTheMenu();
  void commandLineStepsAndBoxesReachTheWindow();
  void saveOptions_data();
  void saveOptions();
  void saveFailureIsReported();
  void saveOptionsKeepsTheStartFolder();
  void keyboardReachesEveryControl();
  void windowAndChildren();
  void paintedLabelsAndBanner();
  void menu();
  void mnemonicsLeadToOneItemEach();
};

void StartupTest::settingsAtStart_data() {
  QTest::addColumn<bool>("fileExists");
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<QList<int>>("checked");
  QTest::addColumn<bool>("codeBox");
  QTest::addColumn<bool>("dataBox");
  QTest::addColumn<int>("portBase");
  QTest::addColumn<int>("connectionMode");
  QTest::addColumn<QByteArray>("saved");

  const QList<int> defaults{kCmdAutoErase, kCmdAutoProtect, kCmdConfirmWriting, kCmdLpt1,
                            kCmdWireMode};
  const QByteArray defaultBytes = Bytes({1, 1, 1, 0, 1, 1, 0, 0});
  QTest::newRow("no file") << false << QByteArray() << defaults << true << true << 0x378 << 1
                           << defaultBytes;
  QTest::newRow("0 bytes") << true << QByteArray() << defaults << true << true << 0x378 << 1
                           << defaultBytes;
  QTest::newRow("4 bytes") << true << Bytes({0, 1, 0, 2})
                           << QList<int>{kCmdAutoProtect, kCmdLpt3, kCmdWireMode} << true << true
                           << 0x3BC << 1 << Bytes({0, 1, 0, 2, 1, 1, 0, 0});
  QTest::newRow("8 bytes") << true << Bytes({0, 0, 1, 1, 0, 0, 0, 0})
                           << QList<int>{kCmdConfirmWriting, kCmdLpt2, kCmdWireMode} << false
                           << false << 0x278 << 1 << Bytes({0, 0, 1, 1, 0, 0, 0, 0});
  QTest::newRow("20 bytes") << true
                            << Bytes({1, 0, 0, 0, 0, 1, 0, 0, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9})
                            << QList<int>{kCmdAutoErase, kCmdLpt1, kCmdWireMode} << false << true
                            << 0x378 << 1 << Bytes({1, 0, 0, 0, 0, 1, 0, 0});
  QTest::newRow("port index 7") << true << Bytes({1, 1, 1, 7, 1, 1, 0, 0}) << defaults << true
                                << true << 0x378 << 1 << defaultBytes;
  QTest::newRow("driver cable 1") << true << Bytes({1, 1, 1, 0, 1, 1, 0, 1})
                                  << QList<int>{kCmdAutoErase, kCmdAutoProtect, kCmdConfirmWriting,
                                                kCmdLpt1, kCmdDriverMode}
                                  << true << true << 0x378 << 0 << Bytes({1, 1, 1, 0, 1, 1, 0, 1});
  QTest::newRow("auto erase 5") << true << Bytes({5, 1, 1, 0, 1, 1, 0, 0}) << defaults << true
                                << true << 0x378 << 1 << Bytes({5, 1, 1, 0, 1, 1, 0, 0});
  QTest::newRow("spare byte kept") << true << Bytes({1, 1, 1, 0, 1, 1, 0xA0, 0}) << defaults << true
                                   << true << 0x378 << 1 << Bytes({1, 1, 1, 0, 1, 1, 0xA0, 0});
}

void StartupTest::settingsAtStart() {
  QFETCH(bool, fileExists);
  QFETCH(QByteArray, file);
  GuiRig rig;
  if (fileExists) GuiRig::WriteFile("8252.ini", file);
  rig.Start();

  QFETCH(QList<int>, checked);
  QCOMPARE(CheckedItems(rig.Window()), checked);
  QCOMPARE(CheckedItems(rig.Window(), false), checked);
  QTEST(rig.Window().CodeBox()->isChecked(), "codeBox");
  QTEST(rig.Window().DataBox()->isChecked(), "dataBox");
  QFETCH(int, portBase);
  QCOMPARE(int(rig.State().PortBase.load()), portBase);
  // The cable variant in use: connection mode 0 is Driver Mode.
  QFETCH(int, connectionMode);
  QCOMPARE(rig.State().Variant.load() == CableVariant::Driver, connectionMode == 0);
  // The idle value went to the chosen port, and to no other.
  for (std::uint16_t base : kPortBases)
    QCOMPARE(int(rig.Port().DataRegister(base)), base == portBase ? 0x80 : 0);
  QCOMPARE(rig.StatusText(),
           QString("This Version is limited to 2048 Bytes Flash & 64 Bytes EEPROM !"));
  QCOMPARE(rig.Chip().FrameCount(), std::size_t{0});

  rig.Choose(kCmdSaveOptions);
  QTEST(GuiRig::ReadFile("8252.ini"), "saved");
  QCOMPARE(rig.StatusText(), QString("Your settings have been saved !"));
  QVERIFY(!rig.State().BusyFlag.load());
}

void StartupTest::commandLineChoosesLikeTheMenu() {
  LaunchOptions options;
  options.portIndex = 2;
  options.driverCable = true;
  GuiRig rig(options);
  rig.Start();
  QCOMPARE(CheckedItems(rig.Window()), (QList<int>{kCmdAutoErase, kCmdAutoProtect,
                                                   kCmdConfirmWriting, kCmdLpt3, kCmdDriverMode}));
  QCOMPARE(int(rig.State().PortBase.load()), 0x3BC);
  QCOMPARE(rig.State().Variant.load(), CableVariant::Driver);
  QCOMPARE(int(rig.Port().DataRegister(0x3BC)), 0x80);
  QCOMPARE(int(rig.Port().DataRegister(0x378)), 0);
  rig.Choose(kCmdSaveOptions);
  QCOMPARE(GuiRig::ReadFile("8252.ini"), Bytes({1, 1, 1, 2, 1, 1, 0, 255}));
}

// --no-code, --no-data, --no-erase, --no-protect and --no-confirm act in the
// window as on the command line: the marks, the boxes and the next Write.
void StartupTest::commandLineStepsAndBoxesReachTheWindow() {
  LaunchOptions options;
  options.code = false;
  options.data = true;
  options.erase = false;
  options.protect = false;
  options.confirm = false;
  GuiRig rig(options);
  rig.Start();
  QCOMPARE(CheckedItems(rig.Window()), (QList<int>{kCmdLpt1, kCmdWireMode}));
  QVERIFY(!rig.Window().CodeBox()->isChecked());
  QVERIFY(rig.Window().DataBox()->isChecked());
  rig.State().Image.FillAll(0x5A);
  rig.Choose(kCmdWrite);
  QVERIFY(rig.WaitUntilIdle());
  QVERIFY(rig.Desktop().questions.empty());
  QCOMPARE(int(rig.Chip().Data(0)), 0x5A);
  QCOMPARE(int(rig.Chip().Code(0)), 0xFF);
  QCOMPARE(int(rig.Chip().LockBits()), 0);
}

// Menu choices and the boxes reach the file through "Save &Options" only.
void StartupTest::saveOptions_data() {
  QTest::addColumn<QList<int>>("commands");
  QTest::addColumn<bool>("uncheckCode");
  QTest::addColumn<bool>("uncheckData");
  QTest::addColumn<QByteArray>("saved");
  QTest::newRow("options off") << QList<int>{kCmdAutoErase, kCmdAutoProtect, kCmdConfirmWriting}
                               << false << false << Bytes({0, 0, 0, 0, 1, 1, 0, 0});
  QTest::newRow("driver, lpt 2") << QList<int>{kCmdDriverMode, kCmdLpt2} << false << false
                                 << Bytes({1, 1, 1, 1, 1, 1, 0, 255});
  QTest::newRow("driver then wire") << QList<int>{kCmdDriverMode, kCmdWireMode} << false << false
                                    << Bytes({1, 1, 1, 0, 1, 1, 0, 0});
  QTest::newRow("boxes unchecked")
      << QList<int>{} << true << true << Bytes({1, 1, 1, 0, 0, 0, 0, 0});
  QTest::newRow("data box unchecked")
      << QList<int>{} << false << true << Bytes({1, 1, 1, 0, 1, 0, 0, 0});
}

void StartupTest::saveOptions() {
  QFETCH(QList<int>, commands);
  QFETCH(bool, uncheckCode);
  QFETCH(bool, uncheckData);
  GuiRig rig;
  rig.Start();
  for (int id : commands) rig.Choose(static_cast<CommandId>(id));
  if (uncheckCode) rig.Window().CodeBox()->click();
  if (uncheckData) rig.Window().DataBox()->click();
  QVERIFY(!QFile::exists("8252.ini"));
  rig.Choose(kCmdSaveOptions);
  QTEST(GuiRig::ReadFile("8252.ini"), "saved");
}

void StartupTest::saveFailureIsReported() {
  GuiRig rig;
  rig.Start();
  QVERIFY(QDir().mkdir("8252.ini"));  // nothing can replace a folder
  rig.Choose(kCmdSaveOptions);
  QCOMPARE(rig.StatusText(), QString("Error storing settings !"));
  QVERIFY(QFileInfo("8252.ini").isDir());
  QVERIFY(!rig.State().BusyFlag.load());
}

// A file dialog makes its folder current; the settings stay where the start
// read them, so the next start finds what was saved.
void StartupTest::saveOptionsKeepsTheStartFolder() {
  GuiRig rig;
  GuiRig::WriteFile("8252.ini", Bytes({0, 1, 1, 0, 1, 1, 0, 0}));
  rig.Start();
  QVERIFY(!rig.Window().Action(kCmdAutoErase)->isChecked());
  QTemporaryDir firmware;
  QVERIFY(QDir::setCurrent(firmware.path()));
  rig.Choose(kCmdAutoErase);
  rig.Choose(kCmdSaveOptions);
  QCOMPARE(rig.StatusText(), QString("Your settings have been saved !"));
  QVERIFY(!QFile::exists(firmware.filePath("8252.ini")));
  QCOMPARE(GuiRig::ReadFile(rig.Folder() + "/8252.ini"), Bytes({1, 1, 1, 0, 1, 1, 0, 0}));
}

// Load has the focus at the start; Tab walks the controls row by row, the
// chip's name last, and around; a focused box shows it around its painted
// label and toggles on Space; a focused button runs its command on Space.
void StartupTest::keyboardReachesEveryControl() {
  GuiRig rig;
  rig.Start();
  MainWindow& window = rig.Window();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  QWidget* client = window.ClientArea();
  QCOMPARE(QApplication::focusWidget(), window.Button(3));
  const QList<QWidget*> order{window.Button(4),   window.Button(2), window.Button(0),
                              window.Button(1),   window.CodeBox(), window.DataBox(),
                              window.DeviceBox(), window.Button(3)};
  const QImage unfocused = client->grab().toImage();
  QList<QWidget*> reached;
  for (int i = 0; i < order.size(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    reached << QApplication::focusWidget();
    if (reached.last() == window.CodeBox()) {
      const QRect label(52, 158, 50, 24);
      QVERIFY(client->grab().toImage().copy(label) != unfocused.copy(label));
      QTest::keyClick(window.CodeBox(), Qt::Key_Space);
      QVERIFY(!window.CodeBox()->isChecked());
    }
  }
  QCOMPARE(reached, order);
  QTest::keyClick(window.Button(3), Qt::Key_Space);
  QCOMPARE(rig.Desktop().dialogs, std::vector<std::string>{"load *.hex"});
}

void StartupTest::windowAndChildren() {
  GuiRig rig;
  rig.Start();
  MainWindow& window = rig.Window();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QCOMPARE(window.windowTitle(), QString("Torvane (Mirrow Version)"));

  // Fixed size, minimisable, no maximise box.
  QCOMPARE(window.minimumSize(), window.maximumSize());
  QCOMPARE(window.size(), window.minimumSize());
  QVERIFY(window.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
  QVERIFY(!window.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));

  QWidget* client = window.ClientArea();
  QCOMPARE(client->geometry(), QRect(QPoint(0, window.menuBar()->height()), kClientSize));
  QCOMPARE(window.size(), QSize(404, 225 + window.menuBar()->height()));

  QCOMPARE(window.DeviceBox()->geometry(), QRect(200, 160, 170, 26));
  QVERIFY(window.DeviceBox()->isReadOnly());
  QCOMPARE(window.DeviceBox()->text(), QString("AT 89 S 8252"));
  const std::pair<QString, QRect> buttons[] = {
      {"Read", {30, 120, 100, 25}},      {"Write", {150, 120, 100, 25}},
      {"Hex-View", {270, 90, 100, 25}},  {"Load", {30, 90, 100, 25}},
      {"Save as..", {150, 90, 100, 25}},
  };
  for (std::size_t row = 0; row < kButtonCount; ++row) {
    QCOMPARE(window.Button(row)->text(), buttons[row].first);
    QCOMPARE(window.Button(row)->geometry(), buttons[row].second);
  }
  QCOMPARE(window.CodeBox()->geometry(), QRect(40, 168, 12, 12));
  QCOMPARE(window.DataBox()->geometry(), QRect(115, 168, 12, 12));
  QVERIFY(window.CodeBox()->text().isEmpty());

  // The status bar lies along the bottom; the hidden progress bar on it.
  const QRect bar = window.StatusBarWidget()->geometry();
  QCOMPARE(bar.bottom(), 224);
  QCOMPARE(bar.left(), 0);
  QCOMPARE(bar.width(), 404);
  QVERIFY(bar.height() > 10);
  QCOMPARE(window.Progress()->geometry(), bar);
  QVERIFY(!window.Progress()->isVisible());
  QCOMPARE(window.Progress()->minimum(), 0);
  QCOMPARE(window.Progress()->maximum(), 100);
  QCOMPARE(window.Progress()->value(), 10);

  // The device box and the check boxes stand on the red ground.
  const QColor red(255, 32, 32);
  QCOMPARE(window.DeviceBox()->grab().toImage().pixelColor(160, 13), red);
  // The boxes' squares cover nearly all of them; what is left is red.
  for (const QCheckBox* box : {window.CodeBox(), window.DataBox()}) {
    QVERIFY(box->autoFillBackground());
    QCOMPARE(box->palette().color(QPalette::Window), red);
  }
}

void StartupTest::paintedLabelsAndBanner() {
  GuiRig rig;
  rig.Start();
  const QImage client = rig.Window().ClientArea()->grab().toImage();
  const QColor ground = client.pixelColor(5, 60);
  // The labels' text starts at their origins, below and right of them only.
  for (const QPoint origin : {kCodeLabelOrigin, kDataLabelOrigin}) {
    QRect ink;
    // From just right of the check box on, above the origin included.
    for (int y = origin.y() - 10; y < origin.y() + 25; ++y)
      for (int x = origin.x() - 3; x < origin.x() + 35; ++x)
        if (client.pixelColor(x, y).lightness() < 80) ink |= QRect(x, y, 1, 1);
    QVERIFY(!ink.isEmpty());
    QVERIFY2(ink.left() >= origin.x() && ink.left() <= origin.x() + 3,
             qPrintable(QString::number(ink.left())));
    QVERIFY2(ink.top() >= origin.y() && ink.top() <= origin.y() + 6,
             qPrintable(QString::number(ink.top())));
  }
  // The banner from its (0, 0), all but its last column.
  const QImage banner = LoadBanner().toImage();
  QCOMPARE(banner.size(), QSize(363, 45));
  for (const QPoint p : {QPoint(0, 0), QPoint(150, 22), QPoint(180, 25), QPoint(361, 44)})
    QCOMPARE(client.pixelColor(kBannerOrigin + p), banner.pixelColor(p));
  QCOMPARE(client.pixelColor(kBannerOrigin + QPoint(362, 20)), ground);
}

void StartupTest::menu() {
  GuiRig rig;
  rig.Start();
  QMenuBar* bar = rig.Window().menuBar();
  QCOMPARE(bar->objectName(), QString("QUILLET_HAUPTMENU"));
  QStringList items;
  for (QAction* popup : bar->actions()) Describe(popup->menu(), popup->text(), items);
  const QStringList expected{
      "&Buffer/&Load=10",
      "&Buffer/Sa&ve as...=12",
      "&Buffer/-",
      "&Buffer/&Clear=61",
      "&Buffer/&Fill=62",
      "&Buffer/&View=63",
      "&Buffer/-",
      "&Buffer/&Quit=13",
      "&8252/&Read=14",
      "&8252/&Write=15",
      "&8252/-",
      "&8252/&Erase=18",
      "&8252/&Protect=17",
      "&Options/&Auto chip erase=20[x]",
      "&Options/&Auto chip protect=129[x]",
      "&Options/&Confirm writing=21[x]",
      "&Options/&Full chip (8 KB flash, 2 KB EEPROM)=130[x]",
      "&Options/Fa&st programming=131[x]",
      "&Options/Port/LPT 1=23(o)",
      "&Options/Port/LPT 2=24(o)",
      "&Options/Port/LPT 3=25(o)",
      "&Options/Port/&Arduino bridge=26(o)",
      "&Options/Port/-",
      "&Options/Port/&Install bridge firmware…=27",
      "&Options/Co&nnection/Driver Mode=70(o)",
      "&Options/Co&nnection/Wire Mode=71(o)",
      "&Options/C&rystal/3 MHz=140(o)",
      "&Options/C&rystal/11.0592 MHz=141(o)",
      "&Options/C&rystal/12 MHz=142(o)",
      "&Options/C&rystal/16 MHz=143(o)",
      "&Options/C&rystal/20 MHz=144(o)",
      "&Options/C&rystal/24 MHz=145(o)",
      "&Options/C&hip/AT89S&8252=160(o)",
      "&Options/C&hip/AT89S&51=161(o)",
      "&Options/C&hip/AT89S5&2=162(o)",
      "&Options/C&hip/-",
      "&Options/C&hip/&Auto (read the signature)=168",
      "&Options/-",
      "&Options/Serial number…=180",
      "&Options/Log file…=181",
      "&Options/-",
      "&Options/Save &Options=22",
      "&?/&Help=30~",
      "&?/&Info=31",
  };
  QCOMPARE(items, expected);
}

// Within each menu, every item's key leads to one item only. The limited
// edition's own menus have two pairs that share a key, kept as they were.
static void CollectMnemonicClashes(const QMenu* menu, const QString& path, QStringList& clashes) {
  QMap<QString, QStringList> byKey;
  for (QAction* action : menu->actions()) {
    if (action->isSeparator()) continue;
    const QKeySequence key = QKeySequence::mnemonic(action->text());
    if (!key.isEmpty()) byKey[key.toString()] << action->text();
    if (action->menu())
      CollectMnemonicClashes(action->menu(), path + "/" + action->text(), clashes);
  }
  const QList<QStringList> limitedPairs{{"&Auto chip erase", "&Auto chip protect"},
                                        {"Sa&ve as...", "&View"}};
  for (auto it = byKey.cbegin(); it != byKey.cend(); ++it)
    if (it.value().size() > 1 && !limitedPairs.contains(it.value()))
      clashes << path + ": " + it.value().join(", ");
}

void StartupTest::mnemonicsLeadToOneItemEach() {
  GuiRig rig;
  rig.Start();
  QMenuBar* bar = rig.Window().menuBar();
  QStringList clashes;
  QMap<QString, QStringList> popups;
  for (QAction* popup : bar->actions()) {
    popups[QKeySequence::mnemonic(popup->text()).toString()] << popup->text();
    CollectMnemonicClashes(popup->menu(), popup->text(), clashes);
  }
  for (auto it = popups.cbegin(); it != popups.cend(); ++it)
    if (it.value().size() > 1) clashes << "menu bar: " + it.value().join(", ");
  QVERIFY2(clashes.isEmpty(), qPrintable(clashes.join("; ")));
  // Each item Torvane added to the limited edition's menus has a key.
  for (CommandId id : {kCmdBridge, kCmdFullChip, kCmdFastProgramming})
    QVERIFY(!QKeySequence::mnemonic(rig.Window().Action(id)->text()).isEmpty());
  for (const ChipModel& chip : ChipModels())
    QVERIFY(!QKeySequence::mnemonic(
                 rig.Window().Action(CommandId(kCmdChipFirst + int(chip.id)))->text())
                 .isEmpty());
}

QTEST_MAIN(StartupTest)
#include "StartupTest.moc"
