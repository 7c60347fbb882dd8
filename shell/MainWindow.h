// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QMainWindow>
#include <QPixmap>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "app/Programmer.h"
#include "hexview/HexViewer.h"
#include "shell/CommandDispatch.h"
#include "shell/MainLayout.h"
#include "shell/ProductionChoices.h"
#include "shell/QtUserInterface.h"
#include "shell/ShellWindow.h"
#include "shell/StatusLine.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTimer;

namespace torvane {

class MainClientArea;

// The main window: fixed size, the main menu, the banner, five buttons, the
// Code and Data check boxes, the device box, the status bar and the progress
// bar that covers it while a job runs. Menu commands and button clicks go to
// the dispatcher; the seam reaches the widgets through SeamView.
class MainWindow final : public QMainWindow, public ShellWindow, public SeamView {
  Q_OBJECT

 public:
  MainWindow(Programmer& programmer, QtUserInterface& ui);
  ~MainWindow() override;

  CommandDispatch& Dispatcher() { return dispatch_; }
  HexViewer& Viewer() { return viewer_; }
  const QPixmap& Banner() const { return banner_; }

  QWidget* ClientArea() const;
  QStatusBar* StatusBarWidget() const { return statusBar_; }
  // The status bar's label: text() is the whole text, ShownText() what fits.
  torvane::StatusLine* StatusLine() const { return statusLine_; }
  QProgressBar* Progress() const { return progress_; }
  QLineEdit* DeviceBox() const { return deviceBox_; }
  QPushButton* Button(std::size_t row) const { return buttons_.at(row); }
  QCheckBox* CodeBox() const { return codeBox_; }
  QCheckBox* DataBox() const { return dataBox_; }
  QAction* Action(CommandId id) const;
  // Whether a job's controls are held: from its start until the window has
  // seen its end.
  bool HoldsJobControls() const;

  // ShellWindow
  bool IsMenuChecked(CommandId id) const override;
  void SetMenuChecked(CommandId id, bool checked) override;
  void SetBoxChecked(MemoryBox box, bool checked) override;
  void OfferCommandLineCrystal(std::uint32_t hz) override;
  void ShowChip(const ChipModel& chip) override;
  void ShowConnectionFor(bool bridge) override;
  void HoldJobControls(const std::string& runningText) override;
  void RequestQuit() override;
  void RunAboutBox() override;
  bool OpenHexView(std::string& error) override;
  void EditProduction(CommandId id) override;
  bool PrepareProductionWrite(JobRequest& request, std::string& error) override;

  ProductionChoices& Production() { return production_; }
  // The status bar's next serial number, shown while one is chosen.
  QLabel* NextSerialLabel() const { return nextSerial_; }
  void ShowNextSerial();

  // SeamView
  void ShowStatusText(const QString& text) override;
  void ShowNamedStatusText(const QString& text, int nameBegin, int nameLength) override;
  void SetProgressRange(int total, int done) override;
  void SetProgressVisible(bool visible) override;
  bool BoxChecked(MemoryBox box) const override;
  QWidget* DialogOwner() override { return this; }

 signals:
  // "&Quit" or the window closing: the Qt event loop should exit with this code.
  void QuitRequested(int exitCode);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildChildren();
  // At the scale the font asks for (exactly as drawn with the default font).
  void PlaceChildren();
  void TakeTabStops();
  void OnMenuCommand(int id);
  void TakeAction(int id, QAction* action);
  void OnButtonClicked(const QPushButton* button);
  // Qt toggles a checkable item before reporting it; the marks stay as the
  // dispatcher left them, also for commands dropped while busy.
  void RestoreMarks();
  // The controls of kJobCommands that HoldJobControls disabled come back.
  void ReleaseJobControls();

  QtUserInterface& ui_;
  Programmer& programmer_;
  CommandDispatch dispatch_;
  ProductionChoices production_;
  QPixmap banner_;
  HexViewer viewer_;

  MainClientArea* client_ = nullptr;
  QStatusBar* statusBar_ = nullptr;
  torvane::StatusLine* statusLine_ = nullptr;
  QLabel* nextSerial_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLineEdit* deviceBox_ = nullptr;
  std::array<QPushButton*, kButtonCount> buttons_{};
  QCheckBox* codeBox_ = nullptr;
  QCheckBox* dataBox_ = nullptr;
  std::map<int, QAction*> actions_;
  std::map<int, bool> marks_;
  // The Data box's tick while a chip without EEPROM is chosen.
  bool heldDataTick_ = true;
  bool closing_ = false;
  // Watches BusyFlag while a job holds the controls.
  QTimer* jobWatch_ = nullptr;
  std::vector<QWidget*> heldWidgets_;
  std::vector<QAction*> heldActions_;
  QWidget* heldFocus_ = nullptr;
  std::string runningText_;
  std::string statusBeforeJob_;
  QString shownBeforeJob_;
};

}  // namespace torvane
