// SPDX-License-Identifier: GPL-2.0-or-later
#include "shell/PinnedPort.h"

#include <QAction>
#include <QMenu>

#include "shell/MainLayout.h"
#include "shell/MainWindow.h"

namespace torvane {

void PinTheCable(MainWindow& window, Programmer& programmer, const std::string& text) {
  window.Dispatcher().IgnorePortChoice();
  for (CommandId id : {kCmdLpt1, kCmdLpt2, kCmdLpt3, kCmdBridge})
    if (QAction* item = window.Action(id)) item->setEnabled(false);
  programmer.Status.Set(text);
  programmer.Ui.ShowStatus(programmer.Status.Get());
}

void NoteTheSimulatedChip(MainWindow& window) {
  QAction* first = window.Action(kCmdLpt1);
  auto* ports = first ? qobject_cast<QMenu*>(first->parent()) : nullptr;
  if (!ports) return;
  auto* note = new QAction(kSimulatedPortItem, ports);
  note->setEnabled(false);
  ports->insertAction(first, note);
  ports->insertSeparator(first);
}

}  // namespace torvane
