// SPDX-License-Identifier: GPL-2.0-or-later
// "verify FILE": the chip against the bytes FILE holds.
#include <string>

#include "app/VerifyDifferences.h"
#include "cli/CommandRun.h"
#include "cli/HeadlessCommands.h"
#include "cli/HeadlessRun.h"

namespace torvane {
namespace {

// Reports the first difference and the count; true when there is one.
bool Compare(CommandRun& run, const char* name, const ImageBuffer& expected,
             const ImageCoverage& coverage, std::size_t offset, std::size_t count) {
  const ImageBuffer& chip = run.State().Image;
  const std::string text = FirstDifferenceText(name, chip, expected, coverage, offset, count);
  if (text.empty()) return false;
  run.Ui().Line(text);
  bool blank = true;
  for (std::size_t a = 0; a < count && blank; ++a) blank = chip.Get(offset + a) == 0xFF;
  if (blank)
    run.Ui().Line("Verify: the chip's " + std::string(name) +
                  " reads as blank (all 0xFF); a protected chip reads back this way.");
  return true;
}

}  // namespace

int RunVerify(CommandRun& run) {
  Programmer& p = run.State();
  const std::string& file = run.Options().file;
  ImageBuffer expected;
  expected.SetLayout(p.Image.Layout());
  ImageCoverage coverage;
  if (!run.SomethingSelected() || !run.LoadInto(expected, coverage) || !run.StartTrace())
    return kExitUsage;
  // Only the bytes the file holds are compared, so a small program verifies
  // against a chip that holds more.
  run.RunJob(ReadJob);
  if (run.ChipFailed()) return run.ChipResult();
  bool differs = false;
  const AreaChoice areas = run.Areas();
  const ImageLayout layout = p.Image.Layout();
  if (areas.code)
    differs |=
        Compare(run, "code flash", expected, coverage, ImageBuffer::kCodeOffset, layout.codeSize);
  if (areas.data)
    differs |=
        Compare(run, "data EEPROM", expected, coverage, layout.DataOffset(), layout.dataSize);
  const std::size_t compared = CoveredBytes(coverage, areas, p.Image).covered;
  run.Ui().Line("Verify: compared " + std::to_string(compared) + " byte" +
                (compared == 1 ? "" : "s") + " with " + file + ".");
  if (!differs) run.Ui().Line("The chip matches " + file + ".");
  return differs ? kExitChipFailed : kExitDone;
}

}  // namespace torvane
