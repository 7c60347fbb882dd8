#pragma once

#include <string>

#include "app/Programmer.h"
#include "shell/ShellWindow.h"

namespace torvane {

// Makes the window, the link and the image agree with the record: the option
// marks, the image's layout, the port (an index out of range becomes
// "LPT 1"), the check boxes and the cable.
// The window starts with no marks and both boxes unchecked.
void ApplySettings(Programmer& programmer, ShellWindow& window);

// "Save &Options": bytes 4 and 5 from the check boxes, then the whole record
// to path, and the outcome on the status bar.
void SaveSettings(Programmer& programmer, const std::string& path);

}  // namespace torvane
