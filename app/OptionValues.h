// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <string>

#include "app/LaunchOptions.h"

namespace torvane {

// The values of the options that need more than a word list.

// lpt1..lpt3 (either case) or /dev/parportN with N from 0 to 255.
bool ParsePort(const std::string& value, LaunchOptions& options);

// A decimal number with an optional fraction ("12", "11.0592").
bool ParseDecimal(const std::string& text, double& value);

// A whole number in decimal digits, 0 to 2^64-1.
bool ParseWholeNumber(const std::string& text, std::uint64_t& value);

// MHz from low to high, in Hz.
bool ParseMegahertz(const std::string& text, double low, double high, std::uint32_t& hz);

}  // namespace torvane
