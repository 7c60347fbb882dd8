// SPDX-License-Identifier: GPL-2.0-or-later
#include "shell/MainWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>
#include <vector>

#include "core/ExtensionOptions.h"
#include "resources/Resources.h"
#include "shell/AboutBox.h"
#include "shell/ChipView.h"
#include "shell/CloseDuringWrite.h"
#include "shell/MainClientArea.h"
#include "shell/MainGeometry.h"
#include "shell/MainMenu.h"
#include "shell/MemoryCheckBox.h"
#include "shell/ReaderRoles.h"
#include "shell/StatusLine.h"

namespace torvane {
namespace {

// The ground around a control; for the read-only device box also the ground
// of its text, which then is black whatever the theme: a light theme text on
// that red would fall below a readable contrast. A check box's own square
// keeps the theme's colours.
void PaintOnStaticColour(QWidget* widget, bool textGround) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, kStaticColour);
  if (textGround) {
    palette.setColor(QPalette::Base, kStaticColour);
    palette.setColor(QPalette::Text, kStaticTextColour);
    palette.setColor(QPalette::WindowText, kStaticTextColour);
  }
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

std::size_t RowOf(CommandId id) {
  std::size_t row = 0;
  while (row + 1 < kButtonCount && kButtonTable[row].command != id) ++row;
  return row;
}

}  // namespace

MainWindow::MainWindow(Programmer& programmer, QtUserInterface& ui)
    : QMainWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                               Qt::WindowCloseButtonHint),
      ui_(ui),
      programmer_(programmer),
      dispatch_(programmer, *this),
      banner_(LoadBanner()),
      viewer_(programmer.Image, programmer.HexViewRunning, programmer.BusyFlag) {
  setObjectName("Torvane");
  setWindowTitle(kWindowTitle);

  MainMenu menu = BuildMainMenu(this);
  setMenuBar(menu.bar);
  for (const auto& [id, action] : menu.actions) TakeAction(id, action);

  client_ = new MainClientArea(banner_, this);
  setCentralWidget(client_);
  BuildChildren();
  // The window takes exactly the size of the menu bar and the client area.
  layout()->setSizeConstraint(QLayout::SetFixedSize);

  // The job's thread clears BusyFlag as its last act and tells the window
  // nothing more, so the window looks for that while the controls are held.
  jobWatch_ = new QTimer(this);
  jobWatch_->setInterval(10);
  connect(jobWatch_, &QTimer::timeout, this, [this] {
    if (!programmer_.BusyFlag.load()) ReleaseJobControls();
  });

  ui_.Attach(this);
}

MainWindow::~MainWindow() {
  ui_.Attach(nullptr);
}

void MainWindow::BuildChildren() {
  statusBar_ = new QStatusBar(client_);
  statusBar_->setSizeGripEnabled(false);
  statusBar_->setAccessibleName(QStringLiteral("Status"));
  // showMessage would hide the label, so every text goes into the label.
  statusLine_ = new torvane::StatusLine(kNoticeText, statusBar_);
  statusBar_->addWidget(statusLine_, 1);
  nextSerial_ = new QLabel(statusBar_);
  nextSerial_->setAccessibleName(QStringLiteral("Next serial number"));
  statusBar_->addPermanentWidget(nextSerial_);
  nextSerial_->hide();

  progress_ = new JobProgressBar(client_);
  progress_->setRange(0, 100);
  progress_->setValue(10);
  progress_->setTextVisible(false);
  progress_->setAccessibleName(QStringLiteral("Progress of the chip job"));
  progress_->hide();

  for (std::size_t row = 0; row < kButtonCount; ++row) {
    auto* button = new QPushButton(kButtonTable[row].label, client_);
    connect(button, &QPushButton::clicked, this, [this, button] { OnButtonClicked(button); });
    buttons_[row] = button;
  }

  // The boxes toggle themselves; their clicks are never commands.
  codeBox_ = new MemoryCheckBox(client_);
  dataBox_ = new MemoryCheckBox(client_);
  // Their labels are painted beside them, so a screen reader needs the names.
  codeBox_->setAccessibleName(QStringLiteral("Code"));
  dataBox_->setAccessibleName(QStringLiteral("Data"));
  for (QCheckBox* box : {codeBox_, dataBox_}) PaintOnStaticColour(box, false);
  client_->SetCheckBoxes(codeBox_, dataBox_);

  // Made last: the focus chain runs in the order of making, the chip's name
  // after the controls.
  deviceBox_ = new ChipBox(kDeviceName, client_);
  deviceBox_->setAccessibleName(QStringLiteral("Chip"));
  PaintOnStaticColour(deviceBox_, true);

  PlaceChildren();
  TakeTabStops();
}

void MainWindow::PlaceChildren() {
  const int barHeight = statusBar_->sizeHint().height();
  const double scale =
      MainWindowScale(client_->fontMetrics(), barHeight, menuBar()->sizeHint().width());
  client_->SetScale(scale);
  const QSize client = client_->size();
  const QRect barRect(0, client.height() - barHeight, client.width(), barHeight);
  statusBar_->setGeometry(barRect);
  progress_->setGeometry(barRect);
  deviceBox_->setGeometry(Scaled(kDeviceBoxRect, scale));
  for (std::size_t row = 0; row < kButtonCount; ++row)
    buttons_[row]->setGeometry(Scaled(QRect(kButtonTable[row].position, kButtonSize), scale));
  codeBox_->setGeometry(Scaled(kCodeBoxRect, scale));
  dataBox_->setGeometry(Scaled(kDataBoxRect, scale));
}

void MainWindow::TakeTabStops() {
  // Row by row as the controls stand, the chip's name last; Load holds the
  // focus at the start.
  std::vector<QWidget*> order;
  for (const CommandId id : {kCmdLoad, kCmdSaveAs, kCmdView, kCmdRead, kCmdWrite})
    order.push_back(buttons_[RowOf(id)]);
  order.insert(order.end(), {codeBox_, dataBox_, deviceBox_});
  for (std::size_t i = 0; i < order.size(); ++i) {
    order[i]->setFocusPolicy(Qt::StrongFocus);
    if (i > 0) setTabOrder(order[i - 1], order[i]);
    // A screen reader reads the children in their order: the Tab order's,
    // then the status bar. The controls do not overlap, so raising each in
    // turn changes nothing on the screen.
    order[i]->raise();
  }
  statusBar_->raise();
  progress_->raise();
  client_->setFocusPolicy(Qt::ClickFocus);
  order.front()->setFocus();
}

void MainWindow::TakeAction(int id, QAction* action) {
  actions_[id] = action;
  if (action->isCheckable()) marks_[id] = false;
  connect(action, &QAction::triggered, this, [this, id] { OnMenuCommand(id); });
}

void MainWindow::OfferCommandLineCrystal(std::uint32_t hz) {
  QAction* item = Action(kCmdCommandLineCrystal);
  if (!item) {
    // Last in the crystal choices, and of their exclusive group.
    QAction* first = Action(kCmdCrystalFirst);
    auto* crystals = qobject_cast<QMenu*>(first->parent());
    item = crystals->addAction(QString());
    item->setData(int(kCmdCommandLineCrystal));
    item->setCheckable(true);
    first->actionGroup()->addAction(item);
    TakeAction(kCmdCommandLineCrystal, item);
  }
  item->setText(CommandLineCrystalText(hz));
}

QWidget* MainWindow::ClientArea() const {
  return client_;
}

QAction* MainWindow::Action(CommandId id) const {
  const auto found = actions_.find(id);
  return found == actions_.end() ? nullptr : found->second;
}

void MainWindow::OnMenuCommand(int id) {
  RestoreMarks();
  dispatch_.Dispatch(id);
}

void MainWindow::OnButtonClicked(const QPushButton* button) {
  for (std::size_t row = 0; row < kButtonCount; ++row)
    if (buttons_[row] == button) return dispatch_.Dispatch(kButtonTable[row].command);
}

void MainWindow::RestoreMarks() {
  // Unchecking first keeps an exclusive group from briefly holding two marks.
  for (const bool pass : {false, true})
    for (const auto& [id, checked] : marks_)
      if (checked == pass) actions_.at(id)->setChecked(checked);
}

bool MainWindow::IsMenuChecked(CommandId id) const {
  const auto found = marks_.find(id);
  return found != marks_.end() && found->second;
}

void MainWindow::SetMenuChecked(CommandId id, bool checked) {
  QAction* action = Action(id);
  if (!action || !action->isCheckable()) return;
  if (checked && action->actionGroup())
    for (QAction* member : action->actionGroup()->actions()) marks_[member->data().toInt()] = false;
  marks_[id] = checked;
  action->setChecked(checked);
}

void MainWindow::SetBoxChecked(MemoryBox box, bool checked) {
  (box == MemoryBox::Code ? codeBox_ : dataBox_)->setChecked(checked);
}

void MainWindow::RequestQuit() {
  emit QuitRequested(0);
}

void MainWindow::RunAboutBox() {
  AboutBox box(this, banner_, ui_, programmer_.Image.Layout());
  box.exec();
}

bool MainWindow::OpenHexView(std::string& error) {
  return viewer_.Open(error);
}

void MainWindow::ShowStatusText(const QString& text) {
  statusLine_->ShowText(text);
  // Erase and Protect from the menu pause on the GUI thread after their text:
  // paint it now, not once the loop runs again.
  statusLine_->repaint();
}

void MainWindow::ShowNamedStatusText(const QString& text, int nameBegin, int nameLength) {
  statusLine_->ShowText(text, {nameBegin, nameLength});
  statusLine_->repaint();
}

void MainWindow::SetProgressRange(int total, int done) {
  progress_->setRange(0, total);
  progress_->setValue(done);
}

void MainWindow::SetProgressVisible(bool visible) {
  progress_->setVisible(visible);
  if (visible) progress_->raise();
}

bool MainWindow::BoxChecked(MemoryBox box) const {
  return (box == MemoryBox::Code ? codeBox_ : dataBox_)->isChecked();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // A second close while the first one asks or waits changes nothing.
  if (closing_) return event->ignore();
  if (dispatch_.WriteChangingTheChip()) {
    closing_ = true;
    const bool close = MayCloseDuringWrite(programmer_, ui_, this);
    closing_ = false;
    if (!close) return event->ignore();
  }
  // A job waiting on the seam must not hold up the end of the program.
  ui_.Shutdown();
  event->accept();
  emit QuitRequested(0);
}

void MainWindow::HoldJobControls(const std::string& runningText) {
  const auto isJobCommand = [](int id) {
    return std::find(std::begin(kJobCommands), std::end(kJobCommands), id) !=
           std::end(kJobCommands);
  };
  // Only what is enabled now, so that a control disabled for another reason
  // stays so after the job.
  for (std::size_t row = 0; row < kButtonCount; ++row)
    if (isJobCommand(kButtonTable[row].command) && buttons_[row]->isEnabled())
      heldWidgets_.push_back(buttons_[row]);
  for (const auto& [id, action] : actions_)
    if (isJobCommand(id) && action->isEnabled()) heldActions_.push_back(action);
  // A disabled button gives its focus away; it takes it back at the end.
  heldFocus_ =
      std::find(heldWidgets_.begin(), heldWidgets_.end(), focusWidget()) != heldWidgets_.end()
          ? focusWidget()
          : nullptr;
  for (QWidget* widget : heldWidgets_) widget->setEnabled(false);
  for (QAction* action : heldActions_) action->setEnabled(false);
  statusBeforeJob_ = programmer_.Status.Get();
  shownBeforeJob_ = statusLine_->text();
  runningText_ = runningText;
  programmer_.Status.Set(runningText);
  ShowStatusText(QString::fromStdString(runningText));
  jobWatch_->start();
}

bool MainWindow::HoldsJobControls() const {
  return jobWatch_->isActive();
}

void MainWindow::EditProduction(CommandId id) {
  if (id == kCmdSerialNumber)
    production_.EditSerialNumber(this);
  else
    production_.EditLogFile(this);
  ShowNextSerial();
}

bool MainWindow::PrepareProductionWrite(JobRequest& request, std::string& error) {
  return production_.PrepareWrite(programmer_, request, error);
}

void MainWindow::ShowNextSerial() {
  const QString text = production_.NextNumberText();
  nextSerial_->setText(text);
  nextSerial_->setVisible(!text.isEmpty());
}

void MainWindow::ReleaseJobControls() {
  jobWatch_->stop();
  ShowNextSerial();
  for (QWidget* widget : heldWidgets_) widget->setEnabled(true);
  for (QAction* action : heldActions_) action->setEnabled(true);
  if (heldFocus_) heldFocus_->setFocus();
  heldFocus_ = nullptr;
  if (programmer_.Status.Get() == runningText_) {
    programmer_.Status.Set(statusBeforeJob_);
    ShowStatusText(shownBeforeJob_);
  }
  heldWidgets_.clear();
  heldActions_.clear();
}

void MainWindow::ShowChip(const ChipModel& chip) {
  ShowChipInWindow(*deviceBox_, *dataBox_, chip, heldDataTick_);
}

void MainWindow::ShowConnectionFor(bool bridge) {
  QAction* driver = Action(kCmdDriverMode);
  if (!driver) return;
  driver->setEnabled(!bridge);
  driver->setText(bridge ? "Driver Mode (not on the Arduino bridge)" : "Driver Mode");
}

}  // namespace torvane
