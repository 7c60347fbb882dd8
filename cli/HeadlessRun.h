// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "app/LaunchOptions.h"
#include "app/LinkBackend.h"

namespace torvane {

enum ExitCode { kExitDone = 0, kExitChipFailed = 1, kExitUsage = 2 };

// Runs one command of the command line (read, write, verify, erase, protect)
// with the same jobs and operations as the window; returns the exit code.
int RunHeadless(const LaunchOptions& options, LinkBackend& backend);

}  // namespace torvane
