// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/production/ProductionSetup.h"

namespace torvane {

// The window's production choices, in a file of their own beside "8252.ini"
// (whose 8 bytes stay as they are): where the serial number goes and its
// step, and the log. The next number itself is in the number file beside
// them, which the command line can share.
inline constexpr const char* kWindowProductionFileName = "8252-production.ini";
inline constexpr const char* kWindowNumberFileName = "8252-serial.txt";

struct WindowProduction {
  std::optional<SerialPlace> serial;  // none: no number is written
  std::uint64_t step = 1;
  std::optional<std::string> logPath;
  LogFormat logFormat = LogFormat::JsonLines;
};

// "serial=0x1FF0:4:le", "step=1", "log=chips.jsonl", "log-format=jsonl", a
// line each; a missing or unreadable file, or a line that makes no sense, is
// left at the default.
WindowProduction LoadWindowProduction(const std::string& path);
bool SaveWindowProduction(const std::string& path, const WindowProduction& choices,
                          std::string& error);
// "ADDR:LEN:FORMAT" as --serial takes it.
std::string SerialPlaceOption(const SerialPlace& place);

// The setup of one Write: the number file in folder, a relative log path
// taken from folder too (the file dialogs move the current folder).
ProductionSetup WindowProductionSetup(const WindowProduction& choices, const std::string& folder,
                                      std::string imageName);

}  // namespace torvane
