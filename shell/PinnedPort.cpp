#include "shell/PinnedPort.h"

#include <QAction>

#include "shell/MainWindow.h"

namespace torvane {

void ShowPinnedPort(MainWindow& window, Programmer& programmer, const std::string& device) {
  window.Dispatcher().IgnorePortChoice();
  for (CommandId id : {kCmdLpt1, kCmdLpt2, kCmdLpt3})
    if (QAction* item = window.Action(id)) item->setEnabled(false);
  programmer.Status.Set("Port " + device + " (from --port); the LPT items are off for this run.");
  programmer.Ui.ShowStatus(programmer.Status.Get());
}

}  // namespace torvane
