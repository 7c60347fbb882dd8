// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "app/Programmer.h"

class QWidget;

namespace torvane {

class QtUserInterface;

inline constexpr const char* kStopWriteQuestion =
    "A Write is under way. Stop it and leave the chip partly written?";
inline constexpr const char* kPartialImageText =
    "The Write was stopped: the chip holds a partial image; write it again.";

// The main window is being closed while a Write that has begun to change the
// chip runs. Asks first; false when the user keeps the job (the window
// stays). On OK the job is asked to stop at its next frame boundary and
// waited for, while the GUI goes on serving it; once it has stopped the user
// is told what the chip holds. True then, and when there is no one to ask.
bool MayCloseDuringWrite(Programmer& programmer, QtUserInterface& ui, QWidget* owner);

}  // namespace torvane
