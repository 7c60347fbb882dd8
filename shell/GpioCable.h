#pragma once

#include "link/GpioLines.h"
#include "shell/MainWindow.h"

namespace torvane {

// The window with the cable on GPIO lines: the LPT items of the Port menu are
// grayed and have no effect, and the status bar names the chip and lines.
void ShowGpioCable(MainWindow& window, Programmer& programmer, const GpioLines& lines);

}  // namespace torvane
