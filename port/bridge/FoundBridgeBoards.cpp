// SPDX-License-Identifier: GPL-2.0-or-later
#include "port/bridge/FoundBridgeBoards.h"

#include "port/bridge/BridgeBoards.h"

namespace torvane {

std::vector<SerialPortInfo> FoundBridgeBoards(SerialSystem& system) {
  std::vector<SerialPortInfo> boards;
  for (const SerialPortInfo& port : system.List())
    if (port.usb && FindBridgeBoard(port.vendorId, port.productId)) boards.push_back(port);
  return boards;
}

}  // namespace torvane
