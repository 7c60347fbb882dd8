// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <sim_avr.h>

#include <cstdint>
#include <string>

namespace torvane::testing {

// Puts an Intel HEX image into the simulated flash at its own addresses;
// lowest receives the first of them (where a bootloader starts). False with
// a text when the file cannot be read or does not fit.
bool LoadHexIntoFlash(avr_t* avr, const std::string& path, std::uint32_t& lowest,
                      std::string& error);

// The whole flash as a file, so that a board unplugged keeps what its
// bootloader wrote for the next run. Loading a file that is not there yet
// leaves the flash as it is.
bool LoadFlashFile(avr_t* avr, const std::string& path, std::string& error);
bool SaveFlashFile(const avr_t* avr, const std::string& path, std::string& error);

}  // namespace torvane::testing
