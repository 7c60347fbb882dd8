// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

namespace torvane {

// The chip's two memories: the code flash and the data EEPROM.
enum class Memory { Code, Data };

}  // namespace torvane
