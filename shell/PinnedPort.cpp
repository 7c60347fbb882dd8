// SPDX-License-Identifier: GPL-2.0-or-later
#include "shell/PinnedPort.h"

#include <QAction>

#include "shell/MainWindow.h"

namespace torvane {

void PinTheCable(MainWindow& window, Programmer& programmer, const std::string& text) {
  window.Dispatcher().IgnorePortChoice();
  for (CommandId id : {kCmdLpt1, kCmdLpt2, kCmdLpt3, kCmdBridge})
    if (QAction* item = window.Action(id)) item->setEnabled(false);
  programmer.Status.Set(text);
  programmer.Ui.ShowStatus(programmer.Status.Get());
}

}  // namespace torvane
