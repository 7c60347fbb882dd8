// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>
#include <cstdint>
#include <map>

class QAction;
class QMenuBar;
class QWidget;

namespace torvane {

inline constexpr const char* kMainMenuName = "QUILLET_HAUPTMENU";

// The main menu, with no marks set. Each action's data is its command
// identifier; the option items are checkable, the port and cable items are
// exclusive groups, "&Help" is grayed.
struct MainMenu {
  QMenuBar* bar = nullptr;
  std::map<int, QAction*> actions;
};

MainMenu BuildMainMenu(QWidget* parent);

// The text of a crystal choice that only the command line gave: "14 MHz (from
// the command line)".
QString CommandLineCrystalText(std::uint32_t hz);

}  // namespace torvane
