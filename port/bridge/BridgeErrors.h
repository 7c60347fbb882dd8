// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace torvane {

// The command line's advice on naming the bridge's port, as the texts below
// end their sentences with it; the window puts its own in their place.
inline constexpr std::string_view kNamePortAdvice =
    " and name its port with --bridge (a device, its USB serial number, or auto).";
inline constexpr std::string_view kOrNamePortAdvice = ", or name its port with --bridge.";
inline constexpr std::string_view kNameOneAdvice =
    "Name one with --bridge (its device or its USB serial number).";

// The bridge's texts for the user; each says what to do.
std::string BridgeNoSuchPortText(const std::string& port, const std::string& found);
std::string BridgePermissionText(const std::string& port);
std::string BridgeBusyText(const std::string& port);
// Another Torvane (holder: "torvane (process 1234)") has the port.
std::string BridgeHeldText(const std::string& port, const std::string& holder);
// port is what (a folder, a regular file, ...), not a serial port.
std::string BridgeNotSerialText(const std::string& port, const std::string& what);
std::string BridgeOpenFailedText(const std::string& port, const std::string& why);
std::string BridgeNoHelloText(const std::string& port);
std::string BridgeVersionText(const std::string& port, const std::string& boardVersion,
                              unsigned boardProtocol);
std::string BridgeGarbledText(const std::string& port);
std::string BridgeLostText(const std::string& port);
std::string BridgeSilentText(const std::string& port);
// The board says it is busy long past the time its request takes.
std::string BridgeStuckText(const std::string& port);
// A stop was asked for while the board's hello was awaited.
std::string BridgeStoppedText(const std::string& port);
std::string BridgeRefusedText(const std::string& port, unsigned code);
std::string BridgeRestartedText(const std::string& port);
std::string BridgeTimingText();
// How to put the firmware on a board at port.
std::string BridgeFlashHint(const std::string& port);
// The bridge firmware this Torvane carries and needs, as "1.6.0".
std::string OwnFirmwareVersion();

}  // namespace torvane
