// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <span>
#include <string>
#include <vector>

#include "app/LaunchOptions.h"
#include "app/OptionTable.h"

namespace torvane {

// Parses the arguments after the program name. False with a message naming
// the offending argument.
bool ParseCommandLine(const std::vector<std::string>& args, LaunchOptions& options,
                      std::string& error);

// The same with the options of TABLE instead of OptionTable().
bool ParseCommandLineWith(std::span<const OptionRow> table, const std::vector<std::string>& args,
                          LaunchOptions& options, std::string& error);

// Several boards at once: --bridge given more than once, or "all".
bool IsGang(const LaunchOptions& options);
// Why the boards named cannot run together; empty when they can.
std::string GangProblem(const LaunchOptions& options);

// window: the program has a window to start (torvane-cli has none).
std::string UsageText(bool window = true);
std::string VersionText();

}  // namespace torvane
