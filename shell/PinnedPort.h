// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>

namespace torvane {

class MainWindow;
class Programmer;

// For a run whose cable the command line fixes (GPIO lines, or
// --port /dev/parportN): the LPT items would change the shown port and
// 8252.ini but not what is opened, so they are turned off (and do nothing if
// they arrive), and the status bar says what is used instead.
void PinTheCable(MainWindow& window, Programmer& programmer, const std::string& text);
// For a run on the simulated chip, which stands in for every cable: the Port
// menu's first item, grayed, says so. The port items still choose what
// "Save Options" stores.
void NoteTheSimulatedChip(MainWindow& window);

}  // namespace torvane
