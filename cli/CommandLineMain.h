// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "app/LaunchOptions.h"
#include "app/LinkBackend.h"

namespace torvane {

// Opens the window for a launch without a command; the window program passes
// one, the command-line-only program none.
using WindowRunner = int (*)(int& argc, char** argv, const LaunchOptions& options,
                             LinkBackend& backend);

// The whole program behind main(): parses the arguments, answers --help and
// --version, picks the link backend, then runs the command headless or hands
// over to the window. Returns the exit code.
int RunCommandLine(int argc, char** argv, WindowRunner runWindow);

}  // namespace torvane
