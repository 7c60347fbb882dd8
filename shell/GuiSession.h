// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <functional>
#include <string>

#include "app/LaunchOptions.h"
#include "app/Programmer.h"
#include "core/Clock.h"
#include "port/Cable.h"
#include "shell/DesktopHooks.h"
#include "shell/MainWindow.h"
#include "shell/QtUserInterface.h"

namespace torvane {

// One run of the GUI on a given link: the seam, the program state and the
// main window, made and started in the order the program needs. Needs a
// QApplication.
class GuiSession {
 public:
  // flush writes out what the link backend keeps (trace, simulated chip) for
  // the case that the process has to end while a job still runs.
  GuiSession(Cable& cable, Clock& clock, const LaunchOptions& options, DesktopHooks hooks,
             std::function<void()> flush = {});
  ~GuiSession();
  GuiSession(const GuiSession&) = delete;
  GuiSession& operator=(const GuiSession&) = delete;

  // Shows the window, reads "8252.ini" from the folder the program was
  // started in (the one "Save &Options" writes to), applies the command
  // line's choices over it as the command line does, shows the result in
  // the menus and check boxes (and pins GPIO lines or a port device), then
  // idles the chosen port. All of it happens before the first paint.
  void Start();
  // Start, then the Qt event loop until "&Quit" or the window closes. Returns
  // the exit code. A job still running is first asked to stop at its next
  // frame boundary (idle value, port released, chip saved, trace flushed); one
  // that has not stopped within a second ends with the process instead.
  int Run();

  QtUserInterface& Ui() { return ui_; }
  Programmer& State() { return programmer_; }
  MainWindow& Window() { return window_; }

 private:
  LaunchOptions options_;
  const Cable& cable_;  // what the production log says of the link
  // "8252.ini" in the folder current at Start: a file dialog that changes
  // the current folder later does not move it.
  std::string settingsPath_;
  std::function<void()> flush_;
  QtUserInterface ui_;
  Programmer programmer_;
  MainWindow window_;
};

}  // namespace torvane
