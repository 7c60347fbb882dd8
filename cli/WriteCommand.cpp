// SPDX-License-Identifier: GPL-2.0-or-later
// "write FILE": FILE into the chosen memories, every byte checked.
#include <string>

#include "cli/ChipProduction.h"
#include "cli/CommandRun.h"
#include "cli/HeadlessCommands.h"
#include "cli/HeadlessRun.h"
#include "cli/RepeatWrites.h"

namespace torvane {
namespace {

void ReportFastCounts(CommandRun& run) {
  const OutcomeTally& outcomes = run.State().Outcomes;
  const unsigned written = outcomes.Written, matched = outcomes.Matched;
  run.Ui().Line("Fast programming: wrote " + std::to_string(written) +
                (written == 1 ? " byte, " : " bytes, ") + std::to_string(matched) +
                " already matched.");
}

}  // namespace

ChipWritten WriteOneChip(CommandRun& run, const ImageBuffer& loaded, const ImageCoverage& coverage,
                         ProductionRun* production, bool hint) {
  Programmer& p = run.State();
  ConsoleInterface& ui = run.Ui();
  ChipWritten chip;
  // Each chip gets its own copy of the file's image, its number in it.
  for (std::size_t i = 0; i < loaded.Size(); ++i) p.Image.Set(i, loaded.Get(i));
  ChipCopy copy;
  if (production) {
    if (const int taken = TakeChipNumber(run, *production, copy); taken != kExitDone) {
      chip.code = taken;
      return chip;
    }
    if (copy.number) chip.serial = copy.number->number;
  }
  p.Outcomes.ForgetResults();
  run.RunTimedJob(WriteJob);
  chip.code = run.ChipResult();
  // A log that cannot be written fails the run even when the chip is done.
  if (production && !RecordChipOutcome(run, *production, copy, chip.code)) chip.code = kExitUsage;
  // After a failure its error stays the last text.
  if (chip.code == kExitDone) {
    if (run.Pace().fast) ReportFastCounts(run);
    const auto [covered, all] = CoveredBytes(coverage, run.Areas(), p.Image);
    const std::string& file = run.Options().file;
    std::string line = "wrote " + std::to_string(covered) + " bytes from " + file;
    if (covered < all) line += "; the other " + std::to_string(all - covered) + " are 0xFF";
    ui.Line(line);
    if (hint) run.HintAtFastMode(true);
  }
  return chip;
}

int RunWrite(CommandRun& run) {
  Programmer& p = run.State();
  ConsoleInterface& ui = run.Ui();
  // A file seldom fills the whole image: what it does not cover is written
  // as 0xFF, the erased state, not as whatever the image held. The file is
  // read into a fresh image, so one that cannot be read changes nothing.
  ImageBuffer loaded;
  loaded.SetLayout(p.Image.Layout());
  loaded.FillAll(0xFF);
  ImageCoverage coverage;
  if (!run.SomethingSelected() || !run.LoadInto(loaded, coverage) || !run.StartTrace())
    return kExitUsage;
  for (std::size_t i = 0; i < loaded.Size(); ++i) p.Image.Set(i, loaded.Get(i));
  // A serial number's place and file, and the log, are checked before the
  // chip is touched; the number is taken only once the write is sure to go.
  std::unique_ptr<ProductionRun> production;
  if (run.Options().production.Wanted() && !(production = PrepareProduction(run)))
    return kExitUsage;
  // Asked here rather than in the job: signals reach this thread, so Ctrl-C
  // at the prompt ends the wait. The job then has nothing left to ask. One
  // chip after another is asked for once.
  if (p.Record.IsOn(Settings::ConfirmWriting)) {
    if (!ui.AskOkCancel(ConfirmWriteText(p.Chip()))) {
      ui.Line(ui.QuestionRefused()
                  ? "Error: writing needs a confirmation and there is no terminal to ask: "
                    "pass --yes."
                  : "Nothing was written.");
      return kExitUsage;
    }
  }
  if (run.Options().repeat) return WriteChipAfterChip(run, loaded, coverage, production.get());
  return WriteOneChip(run, loaded, coverage, production.get(), true).code;
}

}  // namespace torvane
