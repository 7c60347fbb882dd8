// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QCursor>
#include <QPixmap>

namespace torvane {

// The banner: 363 x 45, the program's name on light grey.
QPixmap LoadBanner();
// The about box's pointing hand, 32 x 32 monochrome, hot spot (6, 0).
QCursor LoadHandCursor();

}  // namespace torvane
