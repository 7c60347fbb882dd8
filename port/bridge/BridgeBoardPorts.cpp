// SPDX-License-Identifier: GPL-2.0-or-later
#include "port/bridge/BridgeBoardPorts.h"

#include "port/bridge/BridgeBoards.h"

namespace torvane {

std::vector<SerialPortInfo> BridgeBoardPorts(SerialSystem& system) {
  std::vector<SerialPortInfo> boards;
  for (const SerialPortInfo& port : system.List())
    if (port.usb && FindBridgeBoard(port.vendorId, port.productId)) boards.push_back(port);
  return boards;
}

}  // namespace torvane
