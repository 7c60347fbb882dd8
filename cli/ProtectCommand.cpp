// SPDX-License-Identifier: GPL-2.0-or-later
// "protect": the three lock bits.
#include "cli/CommandRun.h"
#include "cli/HeadlessCommands.h"
#include "cli/HeadlessRun.h"

namespace torvane {

int RunProtect(CommandRun& run) {
  if (!run.StartTrace()) return kExitUsage;
  run.State().Protect(run.Pace());
  return run.ChipResult();
}

}  // namespace torvane
