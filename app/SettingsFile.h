// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/Settings.h"

namespace torvane {

inline constexpr const char* kSettingsFileName = "8252.ini";
inline constexpr const char* kSettingsSavedText = "Your settings have been saved !";
inline constexpr const char* kSettingsErrorText = "Error storing settings !";

// The record after reading a file of these bytes: the defaults, with as many
// of the first 8 bytes as the file holds laid over them. extensionBits is
// the value byte 6 keeps when the file is shorter than 7 bytes.
Settings::Bytes SettingsFromContent(std::span<const std::uint8_t> content,
                                    std::uint8_t extensionBits = 0);
// Reads path the same way; a missing or unreadable file gives the defaults.
Settings::Bytes LoadSettingsFile(const std::string& path, std::uint8_t extensionBits = 0);
// Writes exactly the 8 bytes, replacing the file only once they are all on
// disk; a new file gets mode 0660 less the umask. error names the reason.
bool SaveSettingsFile(const std::string& path, const Settings::Bytes& bytes, std::string& error);

// The port base for PortIndex 0..2; any other index means "LPT 1".
std::uint16_t PortBaseForIndex(std::uint8_t index);

}  // namespace torvane
