#pragma once

#include <string>

namespace torvane {

class MainWindow;
class Programmer;

// With --port /dev/parportN the device is fixed for the whole run. The LPT
// items would change the shown port and 8252.ini but not the device that is
// opened, so they are turned off (and do nothing if they arrive), and the
// status bar names the node. The simulated chip ignores the node, so this is
// not for --simulate.
void ShowPinnedPort(MainWindow& window, Programmer& programmer, const std::string& device);

}  // namespace torvane
