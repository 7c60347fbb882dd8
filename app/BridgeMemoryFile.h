// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>

namespace torvane {

// The window's Arduino bridge, remembered by its board's USB serial number in
// a file of its own beside "8252.ini" (whose 8 bytes stay as they are), so
// that the next search asks that board first.
inline constexpr const char* kBridgeMemoryFileName = "8252-bridge.ini";

// "serial=NUMBER"; empty for a missing or unreadable file, or one without it.
std::string LoadRememberedBridge(const std::string& path);
bool RememberBridge(const std::string& path, const std::string& serialNumber, std::string& error);

}  // namespace torvane
