// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "port/bridge/BridgeCable.h"
#include "port/bridge/SerialPorts.h"

namespace torvane {

// Why no bridge was opened, where installing the bridge firmware would mend
// it: exactly one board port answered, with no hello (another sketch, or no
// firmware at all) or with another version's hello.
struct BridgeMiss {
  enum class Kind { None, NoHello, OtherFirmware };
  Kind kind = Kind::None;
  std::string port;  // the device, /dev/ttyACM0
};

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
// hello wait at once. For auto, the board whose USB serial number is
// askFirst (the one found last time; empty for none) is asked alone first,
// so that when it answers no other board is reset. miss (when given)
// receives the board that could take the bridge firmware, if any.
std::unique_ptr<BridgeCable> OpenBridgeCable(const std::string& port, BridgeInfo& info,
                                             std::string& error,
                                             const std::atomic<bool>* stop = nullptr,
                                             const std::string& askFirst = {},
                                             BridgeMiss* miss = nullptr);
std::unique_ptr<BridgeCable> OpenBridgeCable(SerialSystem& system, const std::string& port,
                                             BridgeInfo& info, std::string& error,
                                             int helloTimeoutMs = 3000,
                                             const std::atomic<bool>* stop = nullptr,
                                             const std::string& askFirst = {},
                                             BridgeMiss* miss = nullptr);

// What the status bar says of the bridge: the board, its port and its
// firmware version.
std::string BridgeStatusText(const BridgeInfo& info);

}  // namespace torvane
