// SPDX-License-Identifier: GPL-2.0-or-later
#include "shell/GuiSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/CableSwitch.h"
#include "app/CableTable.h"
#include "app/LaunchChoices.h"
#include "app/LinkBackend.h"
#include "app/SettingsFile.h"
#include "core/ExtensionOptions.h"
#include "shell/MainLayout.h"
#include "shell/PinnedPort.h"
#include "shell/SettingsCommands.h"

namespace torvane {
namespace {

// Asks the running job to stop at its next frame boundary and waits a
// bounded real time for it (the seam is shut, so it waits on nothing but the
// port); false when it is still running then.
bool StopTheJob(Programmer& programmer) {
  using namespace std::chrono;
  programmer.StopRequested = true;
  const auto deadline = steady_clock::now() + seconds(1);
  while (programmer.BusyFlag.load()) {
    if (steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(1));
  }
  return true;
}

}  // namespace

GuiSession::GuiSession(Cable& cable, Clock& clock, const LaunchOptions& options, DesktopHooks hooks,
                       std::function<void()> flush)
    : options_(options),
      cable_(cable),
      flush_(std::move(flush)),
      ui_(std::move(hooks)),
      programmer_(cable, clock, ui_),
      window_(programmer_, ui_) {
  // The window offers to install the bridge firmware where the command line
  // only says what was found.
  if (auto* cables = dynamic_cast<CableSwitch*>(&cable))
    cables->SetBridgeOffer(
        [this](const BridgeMiss& miss) { return window_.Dispatcher().OfferBridgeInstall(miss); });
}

GuiSession::~GuiSession() {
  // A job still talking to the seam then finishes without waiting for it.
  ui_.Shutdown();
}

void GuiSession::Start() {
  settingsPath_ =
      QFile::encodeName(QDir::current().absoluteFilePath(kSettingsFileName)).toStdString();
  window_.Dispatcher().SetSettingsPath(settingsPath_);
  programmer_.Files.OwnFiles = {{settingsPath_, "the settings file"}};
  if (options_.simulate) {
    const std::string state = std::filesystem::absolute(
        options_.simState.empty() ? DefaultSimStatePath() : options_.simState);
    programmer_.Files.OwnFiles.push_back({state, "the simulated chip's state file"});
    programmer_.Files.OwnFiles.push_back({state + ".lock", "the simulated chip's lock file"});
  }
  window_.show();
  window_.Production().Start(QFile::encodeName(QDir::current().absolutePath()).toStdString(),
                             options_, &cable_);
  window_.ShowNextSerial();
  programmer_.Record.Assign(
      LoadSettingsFile(settingsPath_, programmer_.Record.Get(Settings::ExtensionBits)));
  programmer_.WindowPace = ApplyLaunchChoices(options_, programmer_);
  ApplySettings(programmer_, window_);
  // A crystal the menu does not offer gets an item of its own.
  if (options_.crystalHz) window_.Dispatcher().SelectCrystalHz(*options_.crystalHz);
  // The start-up notice names the capacity in use.
  if (const std::string notice =
          LayoutNoticeText(programmer_.Chip(), FullChipOn(programmer_.Record));
      notice != kNoticeText) {
    programmer_.Status.Set(notice);
    programmer_.Ui.ShowStatus(programmer_.Status.Get());
  }
  // The simulated chip, when asked for too, takes the place of any cable.
  const CableRow& cable = CableFor(options_.access);
  if (options_.simulate) NoteTheSimulatedChip(window_);
  if (!options_.simulate && cable.pinnedText) {
    if (const std::string text = cable.pinnedText(options_); !text.empty())
      PinTheCable(window_, programmer_, text);
  }
  programmer_.IdleThePort();
}

int GuiSession::Run() {
  QObject::connect(&window_, &MainWindow::QuitRequested, qApp,
                   [](int exitCode) { QCoreApplication::exit(exitCode); });
  Start();
  const int exitCode = QCoreApplication::exec();
  ui_.Shutdown();
  if (programmer_.BusyFlag.load() && StopTheJob(programmer_)) {
    // The job ended at a frame boundary: idle value, port released, chip saved.
    programmer_.Jobs.Join();
    if (flush_) flush_();
    return exitCode;
  }
  if (programmer_.BusyFlag.load()) {
    // A job that does not come to its end in time is not waited for: it
    // ends with the process, wherever it is.
    programmer_.Jobs.Abandon();
    if (flush_) flush_();
    std::fflush(nullptr);
    std::_Exit(exitCode);
  }
  if (flush_) flush_();
  return exitCode;
}

}  // namespace torvane
