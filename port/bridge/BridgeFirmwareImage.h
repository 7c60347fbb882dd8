// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace torvane {

// The bridge firmware's file name, as the build makes it and installs it.
inline constexpr const char* kBridgeFirmwareFile = "torvane-bridge-atmega328p.hex";

// Where the firmware image is for the program at `program`: in the share
// folder of the prefix it is installed in (/usr/share/torvane/,
// /usr/local/share/torvane/, ...), or in the build tree it was built in;
// `installed` when neither holds it.
std::string BridgeFirmwareImagePath(const std::filesystem::path& program,
                                    const std::string& installed);
// The same for this running program, with the path this build installs to.
std::string BridgeFirmwareImagePath();

// The image of this running program, read for install-bridge; false with a
// text that says where it was looked for and how to get it.
bool LoadBridgeFirmwareImage(std::vector<std::uint8_t>& image, std::string& error);

}  // namespace torvane
