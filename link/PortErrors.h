#pragma once

#include <cstdint>
#include <string>

namespace torvane {

// The texts a user sees when the port cannot be used, each saying what to do.
// device is the node ("/dev/parport0"); err is the errno of the failed call.
std::string PpdevOpenError(const std::string& device, int err);
std::string PpdevClaimError(const std::string& device, int err);
std::string DirectAccessError(std::uint16_t base, int err);

}  // namespace torvane
