// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QCheckBox>
#include <QLineEdit>

#include "app/Programmer.h"
#include "core/ChipModel.h"
#include "shell/ShellWindow.h"

namespace torvane {

// The window's side of the chip choice: the chip box shows the chip's name
// ("AT 89 S 52"); a chip without EEPROM has its Data box off and disabled,
// and the tick it took away (held in heldTick between the calls) comes back
// with a chip that has EEPROM.
void ShowChipInWindow(QLineEdit& chipBox, QCheckBox& dataBox, const ChipModel& chip,
                      bool& heldTick);

// The chip of a Chip submenu item (kCmdChipFirst + its ChipId), or nullptr
// for any other command.
const ChipModel* ChipOfCommand(int id);

// The Chip submenu's mark and the window for the programmer's chip, as the
// record or the command line chose it.
void ShowChipChoice(Programmer& programmer, ShellWindow& window);

}  // namespace torvane
