#pragma once

#include <string>
#include <vector>

#include "app/LaunchOptions.h"

namespace torvane {

// Parses the arguments after the program name. False with a message naming
// the offending argument.
bool ParseCommandLine(const std::vector<std::string>& args, LaunchOptions& options,
                      std::string& error);

std::string UsageText();
std::string VersionText();

}  // namespace torvane
