// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace torvane {

// An Intel HEX file of an AVR's flash as the bytes from address 0 up to its
// last one (gaps 0xFF, as erased flash reads). False with a text on a record
// that is malformed, fails its checksum or lies past limit. lowest, where
// given, receives the first address a record stores at (where a bootloader
// starts).
bool ReadAvrHexImage(const std::string& text, std::size_t limit, std::vector<std::uint8_t>& image,
                     std::string& error, std::size_t* lowest = nullptr);

}  // namespace torvane
