// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>
#include <vector>

#include "port/bridge/SerialPorts.h"

namespace torvane {

// The value of --bridge that runs a command on every bridge board found.
inline constexpr const char* kBridgeAll = "all";

// The machine's serial ports as a search for the bridge sees them: the USB
// ports of the bridge boards (port/bridge/BridgeBoards.h), which may be
// opened, and every other port, which must not be (opening raises DTR and
// resets whatever Arduino-based device is on it).
struct BridgeBoardPorts {
  std::vector<SerialPortInfo> boards;
  std::vector<SerialPortInfo> skipped;
};
BridgeBoardPorts SortBridgeBoardPorts(const std::vector<SerialPortInfo>& ports);

// "/dev/ttyUSB0 (USB 1A86:5523)": a skipped port with what kept it out.
std::string DescribeSkippedPort(const SerialPortInfo& port);
// "Ports left alone (not of a bridge board): ...", or empty when none was.
std::string SkippedPortsText(const std::vector<SerialPortInfo>& skipped);

// The port install-bridge writes to, for --bridge's value: a device as
// named, the USB port with that serial number, or for "auto" the one port
// of a bridge board. False with a text for the user when there is none, or
// several to choose from.
bool ChooseInstallPort(SerialSystem& system, const std::string& bridge, SerialPortInfo& port,
                       std::string& error);

}  // namespace torvane
