// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>
#include <vector>

#include "port/bridge/SerialPorts.h"

namespace torvane {

// The value of --bridge that runs a command on every bridge board found.
inline constexpr const char* kBridgeAll = "all";

// The serial ports whose USB IDs are a bridge board's (port/bridge/
// BridgeBoards.h), in the order the system lists them: only these are
// opened unnamed, since opening a port resets the Arduino behind it.
std::vector<SerialPortInfo> FoundBridgeBoards(SerialSystem& system);

}  // namespace torvane
