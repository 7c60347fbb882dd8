// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <string>

namespace torvane {

// The texts a user sees when the port cannot be used, each saying what to do.
// device is the node ("/dev/parport0"); err is the errno of the failed call.
std::string PpdevOpenError(const std::string& device, int err);
std::string PpdevClaimError(const std::string& device, int err);
std::string DirectAccessError(std::uint16_t base, int err);
// A port that failed during an operation; what is the access ("writing the
// data register").
std::string PortAccessError(const std::string& device, const char* what, int err);

}  // namespace torvane
