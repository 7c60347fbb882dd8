// SPDX-License-Identifier: GPL-2.0-or-later
#include "shell/GuiMain.h"

#include <QApplication>
#include <QStyleFactory>
#include <cstdio>
#include <string>

#include "shell/GuiSession.h"

namespace torvane {

int RunGui(int& argc, char** argv, const LaunchOptions& options, LinkBackend& backend) {
  QApplication app(argc, argv);
  if (QStyle* classic = QStyleFactory::create("Windows")) QApplication::setStyle(classic);
  // Both ways out go through the main window, also while the viewer is open.
  app.setQuitOnLastWindowClosed(false);
  // At the end the window is gone: what could not be kept is told on the
  // terminal that started the program.
  GuiSession session(backend.GetCable(), backend.GetClock(), options, RealDesktop(), [&backend] {
    backend.Flush();
    for (const std::string& error : {backend.StateSaveError(), backend.TraceError()})
      if (!error.empty()) std::fprintf(stderr, "torvane: %s\n", error.c_str());
  });
  // The step's own text follows at once on the status bar, so a failed save
  // of the simulated chip gets a box that stays until it is read.
  backend.OnStateSaveFailure([&session](const std::string& error) {
    session.State().Status.Set(error);
    session.Ui().ShowErrorBox(error);
  });
  const int exitCode = session.Run();
  backend.OnStateSaveFailure({});
  return exitCode;
}

}  // namespace torvane
