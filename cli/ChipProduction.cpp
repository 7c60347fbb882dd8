// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/ChipProduction.h"

#include "app/production/ChipOutcome.h"
#include "cli/HeadlessRun.h"

namespace torvane {

std::unique_ptr<ProductionRun> PrepareProduction(CommandRun& run) {
  std::string error;
  auto production = ProductionRun::Prepare(run.Options().production, run.State().Image, error);
  if (!production) run.Ui().Line("Error: " + error);
  return production;
}

int TakeChipNumber(CommandRun& run, ProductionRun& production, ChipCopy& copy) {
  std::string error;
  switch (production.TakeChip(copy, error)) {
    case ProductionRun::Next::RunOver:
      run.Ui().Line("Error: no serial number is left: the next is past --serial-last " +
                    std::to_string(*production.Setup().numbers.last) + ".");
      return kExitUsage;
    case ProductionRun::Next::Refused:
      run.Ui().Line("Error: " + error);
      return kExitUsage;
    case ProductionRun::Next::Chip:
      break;
  }
  copy.ApplyTo(run.State().Image);
  if (copy.number)
    run.Ui().Line("Serial number " + std::to_string(copy.number->number) + " at " +
                  SerialPlaceText(*production.Setup().serial) + ": " + ByteText(copy.numberBytes) +
                  ".");
  return kExitDone;
}

bool RecordChipOutcome(CommandRun& run, ProductionRun& production, const ChipCopy& copy,
                       int exitCode) {
  Programmer& p = run.State();
  ChipRecord record;
  record.chip = p.Chip().part;
  AddJobResults(record, p.Outcomes.Results());
  AddCable(record, run.Options(), run.Backend().GetCable(), p.Record.Get(Settings::PortIndex));
  record.sha256 = copy.DigestOf(run.Areas().code, run.Areas().data);
  record.exitCode = exitCode;
  record.seconds = static_cast<double>(run.JobNs()) / 1e9;
  std::string error;
  if (production.RecordChip(copy, record, error)) return true;
  run.Ui().Line("Error: " + error);
  return false;
}

}  // namespace torvane
