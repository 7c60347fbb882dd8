// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "port/bridge/SerialPorts.h"

namespace torvane {

// The port the user picked in the browser's chooser, as the bridge's
// opening sees a machine's serial ports: the page holds at most one, and
// the page's script (torvaneSerial) carries each call to Web Serial. The
// path names it by its USB IDs, "/webserial/2341:0043".
class WebSerialPorts final : public SerialSystem {
 public:
  std::vector<SerialPortInfo> List() override;
  // The port is opened at the first baud rate asked for: Web Serial sets the
  // rate only when it opens a port, and each opening resets an Arduino.
  std::unique_ptr<SerialLine> Open(const std::string& path, std::string& error) override;
};

// The path of the chosen port, empty when the page holds none.
std::string ChosenWebSerialPath();

}  // namespace torvane
