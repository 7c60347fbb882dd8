#include "shell/GuiMain.h"

#include <QApplication>
#include <QStyleFactory>

#include "shell/GuiSession.h"

namespace torvane {

int RunGui(int& argc, char** argv, const LaunchOptions& options, LinkBackend& backend) {
  QApplication app(argc, argv);
  if (QStyle* classic = QStyleFactory::create("Windows")) QApplication::setStyle(classic);
  // Both ways out go through the main window, also while the viewer is open.
  app.setQuitOnLastWindowClosed(false);
  GuiSession session(backend.Port(), backend.GetClock(), options, RealDesktop(),
                     [&backend] { backend.Flush(); });
  backend.FollowLink(session.State().Link);
  return session.Run();
}

}  // namespace torvane
