// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>

namespace torvane {

// libgpiod opens the node a chip name leads to read-write before it checks
// that it is a GPIO chip. This looks first, without opening anything: a name
// that leads to an existing node other than a GPIO character device is
// refused with the text of such a chip ("... is not a GPIO chip"). Names
// that lead nowhere (labels, missing chips) are left to libgpiod.
bool IsRefusedAsNoGpioChip(const std::string& chip, std::string& error);

}  // namespace torvane
