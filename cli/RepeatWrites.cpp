// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/RepeatWrites.h"

#include <cstdio>
#include <string>

#include "app/production/ProductionRun.h"
#include "cli/CommandRun.h"
#include "cli/HeadlessRun.h"

namespace torvane {
namespace {

// Four tries a second: a chip put in is seen at once, and the socket stays
// in reset (RST low) most of the time.
constexpr std::int64_t kTryPauseNs = 250'000'000;

enum class NextChip { In, Ended, PortFailed };

// Tries the socket until the chip in it was taken out and another put in.
// Nothing but the reset and the enable reaches it, so a chip that does not
// answer is never written to.
NextChip AwaitNextChip(CommandRun& run) {
  Programmer& p = run.State();
  bool emptied = false;
  while (!run.EndRequested().load()) {
    const OpResult r = p.Operations.Answers(p.ChosenChipAt(run.Pace()));
    if (r.outcome == OpOutcome::PortFailed) {
      if (!r.portError.empty()) run.Ui().Line("Error: " + r.portError);
      return NextChip::PortFailed;
    }
    if (!r.Ok())
      emptied = true;
    else if (emptied)
      return NextChip::In;
    p.TimeSource.WaitNs(kTryPauseNs);
  }
  return NextChip::Ended;
}

std::string Seconds(std::int64_t ns) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ns) / 1e9);
  return text;
}

// With numbers, the run is over once the next one would be past
// --serial-last: the chip put in then is not touched.
bool NumbersLeft(CommandRun& run, const ProductionRun* production) {
  if (!production || !production->NumbersChips() || production->NextNumber()) return true;
  run.Ui().Line("No serial number is left (the last is --serial-last " +
                std::to_string(*production->Setup().numbers.last) + "): the run ends.");
  return false;
}

}  // namespace

int WriteChipAfterChip(CommandRun& run, const ImageBuffer& loaded, const ImageCoverage& coverage,
                       ProductionRun* production) {
  Programmer& p = run.State();
  ConsoleInterface& ui = run.Ui();
  unsigned done = 0, failed = 0;
  int code = kExitDone;
  for (unsigned chip = 1;; ++chip) {
    if (chip > 1) p.Outcomes.Clear();
    if (!NumbersLeft(run, production)) break;
    const std::int64_t start = p.TimeSource.NowNs();
    const ChipWritten written = WriteOneChip(run, loaded, coverage, production, chip == 1);
    const std::string took = Seconds(p.TimeSource.NowNs() - start);
    // Appended, not "#" + a string: g++ 12 at -O3 takes that for an overlapping copy.
    std::string name = "#";
    name += std::to_string(chip);
    if (written.serial) name += " serial " + std::to_string(*written.serial);
    if (written.code == kExitDone) {
      ++done;
      ui.Line(name + " done, " + took);
    } else {
      ++failed;
      // The bell calls a person at the terminal back to the failed chip.
      ui.Line(name + " failed, " + took + (ui.OnTerminal() ? "\a" : ""));
    }
    // A port, number file or log that failed ends the run before the next chip.
    if (written.code == kExitUsage) {
      code = kExitUsage;
      break;
    }
    if (run.EndRequested().load() || !NumbersLeft(run, production)) break;
    ui.Line("Put in the next chip (Ctrl+C ends)");
    const NextChip next = AwaitNextChip(run);
    if (next == NextChip::PortFailed) code = kExitUsage;
    if (next != NextChip::In) break;
  }
  ui.Line("Chips written: " + std::to_string(done) + " done, " + std::to_string(failed) +
          " failed.");
  if (code != kExitDone) return code;
  return failed != 0 ? kExitChipFailed : kExitDone;
}

}  // namespace torvane
