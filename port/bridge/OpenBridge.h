// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "port/bridge/BridgeCable.h"
#include "port/bridge/SerialPorts.h"

namespace torvane {

// The value of --bridge that picks the one port whose board says hello.
inline constexpr const char* kBridgeAuto = "auto";

// Opens the bridge named by port: a device (/dev/ttyACM0), a USB serial
// number, or "auto" (also the empty text): the one port whose board says
// hello, the USB ports of the bridge boards (port/bridge/BridgeBoards.h)
// asked at once and no other port opened. Opening resets the board; its
// hello is awaited up to 3 s, at 1,000,000 baud and then at 115200. info
// receives the board's port, serial number, name and firmware version. Null
// with a text for the user that says what to do, which lists the ports found
// where that helps. A stop asked for through stop (null for none) ends the
// hello wait at once.
std::unique_ptr<BridgeCable> OpenBridgeCable(const std::string& port, BridgeInfo& info,
                                             std::string& error,
                                             const std::atomic<bool>* stop = nullptr);
std::unique_ptr<BridgeCable> OpenBridgeCable(SerialSystem& system, const std::string& port,
                                             BridgeInfo& info, std::string& error,
                                             int helloTimeoutMs = 3000,
                                             const std::atomic<bool>* stop = nullptr);

// What the status bar says of the bridge: the board, its port and its
// firmware version.
std::string BridgeStatusText(const BridgeInfo& info);

}  // namespace torvane
