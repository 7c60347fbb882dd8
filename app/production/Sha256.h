// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace torvane {

// The SHA-256 digest (FIPS 180-4) of bytes, which the production log gives
// for the image each chip got; small enough to need no library.
std::array<std::uint8_t, 32> Sha256(std::span<const std::uint8_t> bytes);
// The same as 64 lower-case hex digits.
std::string Sha256Hex(std::span<const std::uint8_t> bytes);

}  // namespace torvane
