// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>

#include "hexview/HexViewModel.h"

namespace torvane {

// Which rows the view shows, for a screen reader: each run of rows of one
// memory as "first to last memory", for example
// "0780 to 07F0 code, 0000 to 0030 data".
std::string DescribeRowsShown(const HexViewModel& model);

}  // namespace torvane
