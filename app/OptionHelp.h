// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <span>
#include <string>

#include "app/OptionTable.h"

namespace torvane {

// The Commands and Options parts of --help, one entry a row, each line
// ending in a line break.
std::string CommandHelp(std::span<const CommandRow> commands);
std::string OptionHelp(std::span<const OptionRow> options);

}  // namespace torvane
