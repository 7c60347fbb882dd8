// SPDX-License-Identifier: GPL-2.0-or-later
// "erase": the whole chip, lock bits included.
#include "cli/CommandRun.h"
#include "cli/HeadlessCommands.h"
#include "cli/HeadlessRun.h"

namespace torvane {

int RunErase(CommandRun& run) {
  ConsoleInterface& ui = run.Ui();
  if (!run.StartTrace()) return kExitUsage;
  if (run.Options().confirm.value_or(false) &&
      !ui.AskOkCancel(EraseQuestion(run.State().Chip()).Str())) {
    ui.Line(ui.QuestionRefused() ? "Error: no terminal to confirm the erase: pass --yes."
                                 : "Nothing was erased.");
    return kExitUsage;
  }
  run.State().Erase(run.Pace());
  return run.ChipResult();
}

}  // namespace torvane
