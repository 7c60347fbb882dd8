#include "shell/MainWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>

#include "core/ExtensionOptions.h"
#include "resources/Resources.h"
#include "shell/AboutBox.h"
#include "shell/ChipView.h"
#include "shell/MainClientArea.h"
#include "shell/MainMenu.h"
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
  actions_ = std::move(menu.actions);
  for (const auto& [id, action] : actions_) {
    if (action->isCheckable()) marks_[id] = false;
    connect(action, &QAction::triggered, this, [this, id = id] { OnMenuCommand(id); });
  }

  client_ = new MainClientArea(banner_, this);
  setCentralWidget(client_);
  BuildChildren();
  // The window takes exactly the size of the menu bar and the client area.
  layout()->setSizeConstraint(QLayout::SetFixedSize);

  ui_.Attach(this);
}

MainWindow::~MainWindow() {
  ui_.Attach(nullptr);
}

void MainWindow::BuildChildren() {
  statusBar_ = new QStatusBar(client_);
  statusBar_->setSizeGripEnabled(false);
  // showMessage would hide the label, so every text goes into the label.
  statusLine_ = new torvane::StatusLine(kNoticeText, statusBar_);
  statusBar_->addWidget(statusLine_, 1);
  const int barHeight = statusBar_->sizeHint().height();
  const QRect barRect(0, kClientSize.height() - barHeight, kClientSize.width(), barHeight);
  statusBar_->setGeometry(barRect);

  progress_ = new QProgressBar(client_);
  progress_->setGeometry(barRect);
  progress_->setRange(0, 100);
  progress_->setValue(10);
  progress_->setTextVisible(false);
  progress_->hide();

  deviceBox_ = new QLineEdit(kDeviceName, client_);
  deviceBox_->setReadOnly(true);
  deviceBox_->setGeometry(kDeviceBoxRect);
  deviceBox_->setFocusPolicy(Qt::ClickFocus);
  deviceBox_->setAccessibleName(QStringLiteral("Chip"));
  PaintOnStaticColour(deviceBox_, true);

  for (std::size_t row = 0; row < kButtonCount; ++row) {
    auto* button = new QPushButton(kButtonTable[row].label, client_);
    button->setGeometry(QRect(kButtonTable[row].position, kButtonSize));
    button->setFocusPolicy(Qt::ClickFocus);
    connect(button, &QPushButton::clicked, this, [this, button] { OnButtonClicked(button); });
    buttons_[row] = button;
  }

  // The boxes toggle themselves; their clicks are never commands.
  codeBox_ = new QCheckBox(client_);
  dataBox_ = new QCheckBox(client_);
  codeBox_->setGeometry(kCodeBoxRect);
  dataBox_->setGeometry(kDataBoxRect);
  // Their labels are painted beside them, so a screen reader needs the names.
  codeBox_->setAccessibleName(QStringLiteral("Code"));
  dataBox_->setAccessibleName(QStringLiteral("Data"));
  for (QCheckBox* box : {codeBox_, dataBox_}) {
    box->setFocusPolicy(Qt::ClickFocus);
    PaintOnStaticColour(box, false);
  }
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
  AboutBox box(this, banner_, ui_, FullChipOn(programmer_.Record));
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
  // A job waiting on the seam must not hold up the end of the program.
  ui_.Shutdown();
  event->accept();
  emit QuitRequested(0);
}

void MainWindow::ShowChip(const ChipModel& chip) {
  ShowChipInWindow(*deviceBox_, *dataBox_, chip);
}

}  // namespace torvane
