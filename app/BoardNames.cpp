// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/LaunchOptions.h"

namespace torvane {

// Defines construction, copying, assignment and destruction of BoardNames out of line, all left to
// the compiler's memberwise defaults.
BoardNames::BoardNames() = default;
BoardNames::BoardNames(const BoardNames& other) = default;
BoardNames& BoardNames::operator=(const BoardNames& other) = default;
BoardNames::~BoardNames() = default;

}  // namespace torvane
