#include "shell/GpioCable.h"

#include <QAction>

namespace torvane {

void ShowGpioCable(MainWindow& window, Programmer& programmer, const GpioLines& lines) {
  window.Dispatcher().IgnorePortChoice();
  for (CommandId id : {kCmdLpt1, kCmdLpt2, kCmdLpt3}) window.Action(id)->setEnabled(false);
  programmer.Status.Set(DescribeGpioLines(lines));
  programmer.Ui.ShowStatus(programmer.Status.Get());
}

}  // namespace torvane
