#pragma once

#include <string>

namespace torvane {

class MainWindow;
class Programmer;

// With --port /dev/parportN the device is fixed for the whole run. The LPT
// items would change the shown port and 8252.ini but not the device that is
// opened, so they are turned off, and the status bar names the node.
void ShowPinnedPort(MainWindow& window, Programmer& programmer, const std::string& device);

}  // namespace torvane
