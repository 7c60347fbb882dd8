// SPDX-License-Identifier: GPL-2.0-or-later
// "read FILE": the chosen memories into FILE.
#include <string>

#include "cli/CommandRun.h"
#include "cli/FileChecks.h"
#include "cli/HeadlessCommands.h"
#include "cli/HeadlessRun.h"

namespace torvane {

int RunRead(CommandRun& run) {
  ConsoleInterface& ui = run.Ui();
  const std::string& file = run.Options().file;
  if (!run.SomethingSelected()) return kExitUsage;
  if (const std::string problem = OutputFileProblem(run.Options()); !problem.empty()) {
    ui.Line("Error: " + problem);
    return kExitUsage;
  }
  if (!run.StartTrace()) return kExitUsage;
  run.RunTimedJob(ReadJob);
  if (run.ChipFailed()) return run.ChipResult();
  std::string error;
  if (SaveImageFile(file, run.Areas(), run.State().Image, error, run.Format()) !=
      FileResult::Done) {
    ui.Line("Error: cannot write " + file + ": " + error);
    return kExitUsage;
  }
  ui.Line("Saved " + file + ".");
  run.HintAtFastMode(false);
  return kExitDone;
}

}  // namespace torvane
