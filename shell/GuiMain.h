// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "app/LaunchOptions.h"
#include "app/LinkBackend.h"

namespace torvane {

// Runs the main window until the user quits; returns the exit code.
int RunGui(int& argc, char** argv, const LaunchOptions& options, LinkBackend& backend);

}  // namespace torvane
