// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/CableSwitch.h"
#include "chip/HostCable.h"
#include "clock/VirtualClock.h"
#include "port/lpt/LptLines.h"
#include "shell/GuiSession.h"
#include "sim/SimulatedChip.h"

namespace torvane::testing {

// What the desktop was asked, and the answers it gives. Used on the GUI
// thread only, as the seam calls its hooks there.
struct Desk {
  struct Question {
    std::string text;
    QWidget* owner;
  };
  std::vector<std::string> errors;
  std::vector<Question> questions;
  std::vector<std::string> dialogs;  // "load *.hex", "save *.hex"
  std::vector<std::string> links;
  bool answerOk = true;
  bool linksOpen = true;  // whether the desktop has a program for a link
  std::optional<std::string> chosenFile;

  DesktopHooks Hooks() {
    DesktopHooks hooks;
    hooks.showError = [this](const std::string& text) { errors.push_back(text); };
    hooks.askOkCancel = [this](QWidget* owner, const std::string& text) {
      questions.push_back({text, owner});
      return answerOk;
    };
    hooks.chooseFile = [this](QWidget*, FileDialogMode mode, const std::string& initial) {
      dialogs.push_back((mode == FileDialogMode::Load ? "load " : "save ") + initial);
      return chosenFile;
    };
    hooks.openLink = [this](const std::string& target) {
      links.push_back(target);
      return linksOpen;
    };
    return hooks;
  }
  std::size_t Calls() const {
    return errors.size() + questions.size() + dialogs.size() + links.size();
  }
};

// Processes events until done() holds; false after timeoutMs. A ticking timer
// keeps the wait from sleeping past the moment a job ends.
template <typename Done>
bool SpinUntil(Done done, int timeoutMs = 20000) {
  QTimer tick;
  tick.start(2);
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// A GUI session on the simulated chip and virtual time, run in a temporary
// current directory, with the desktop replaced by Desk. port, when given,
// replaces the simulated chip's port; bridge, when given, opens the Arduino
// bridge beside the parallel-port cable, as the program does.
class GuiRig {
 public:
  explicit GuiRig(const LaunchOptions& options = {}, PortAccess* port = nullptr,
                  CableSwitch::BridgeOpener bridge = {})
      : oldDir_(QDir::currentPath()) {
    if (!QApplication::style()->inherits("QWindowsStyle"))
      QApplication::setStyle(QStyleFactory::create("Windows"));
    QDir::setCurrent(dir_.path());
    lines_ = std::make_unique<LptLines>(port ? *port : port_);
    cable_ = std::make_unique<HostCable>(*lines_, clock_);
    if (bridge) switch_ = std::make_unique<CableSwitch>(*cable_, std::move(bridge));
    Cable& cable = switch_ ? static_cast<Cable&>(*switch_) : *cable_;
    session_ = std::make_unique<GuiSession>(cable, clock_, options, desk_.Hooks());
  }
  ~GuiRig() {
    session_.reset();
    QDir::setCurrent(oldDir_);
  }

  void Start() { session_->Start(); }

  GuiSession& Session() { return *session_; }
  MainWindow& Window() { return session_->Window(); }
  Programmer& State() { return session_->State(); }
  QtUserInterface& Ui() { return session_->Ui(); }
  SimulatedChip& Chip() { return chip_; }
  VirtualClock& Time() { return clock_; }
  SimulatedPort& Port() { return port_; }
  Desk& Desktop() { return desk_; }
  // The cables beside the parallel port, when a bridge opener was given.
  CableSwitch* Cables() { return switch_.get(); }
  QString Folder() const { return dir_.path(); }

  // The command as the menu gives it, check-mark toggling by Qt included.
  void Choose(CommandId id) { Window().Action(id)->trigger(); }
  // Until the job has ended and the window has seen its end.
  bool WaitUntilIdle() {
    return SpinUntil([this] { return !State().BusyFlag.load() && !Window().HoldsJobControls(); });
  }
  QString StatusText() { return Window().StatusLine()->text(); }

  static void WriteFile(const QString& name, const QByteArray& content) {
    QFile file(name);
    file.open(QIODevice::WriteOnly);
    file.write(content);
  }
  static QByteArray ReadFile(const QString& name) {
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

 private:
  QString oldDir_;
  QTemporaryDir dir_;
  VirtualClock clock_;
  SimulatedChip chip_{clock_};
  SimulatedPort port_{chip_};
  std::unique_ptr<LptLines> lines_;
  std::unique_ptr<HostCable> cable_;
  std::unique_ptr<CableSwitch> switch_;
  Desk desk_;
  std::unique_ptr<GuiSession> session_;
};

}  // namespace torvane::testing
