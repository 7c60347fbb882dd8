// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>

namespace torvane {

// A name as it may be shown on a terminal or in the status bar: control
// characters (escape, line feed and the like) become C-style escapes such as
// \e, \n and \x01, so a file name cannot move the cursor or forge a line.
// Every other byte, UTF-8 included, is kept.
std::string VisibleText(const std::string& text);

// A text from a message box as one line: line breaks become blanks.
std::string OneLine(const std::string& text);

}  // namespace torvane
