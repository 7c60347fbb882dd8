// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>

#include "app/Programmer.h"
#include "shell/ShellWindow.h"

namespace torvane {

// Shows the record in the window, after the programmer has taken its
// choices from it: the option marks, the port, the check boxes, the cable
// and the pace. The window starts with no marks and both boxes unchecked.
void ApplySettings(Programmer& programmer, ShellWindow& window);

// "Save &Options": bytes 4 and 5 from the check boxes, then the whole record
// to path, and the outcome on the status bar.
void SaveSettings(Programmer& programmer, const std::string& path);

}  // namespace torvane
