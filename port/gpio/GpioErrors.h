// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>

namespace torvane {

// The texts a user sees when the GPIO lines cannot be used, each saying what
// to do. chip is the chip as the user named it, or its kernel name once it is
// open; err is the errno of the failed call.
std::string GpioOpenError(const std::string& chip, int err);
std::string GpioNoSuchLineError(const std::string& chip, unsigned offset, unsigned lineCount);
// consumer is who holds the line, empty when nobody says.
std::string GpioLineBusyError(const std::string& chip, unsigned offset,
                              const std::string& consumer);
std::string GpioRequestError(const std::string& chip, unsigned offset, int err);

}  // namespace torvane
