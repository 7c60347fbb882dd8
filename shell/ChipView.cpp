// SPDX-License-Identifier: GPL-2.0-or-later
#include "shell/ChipView.h"

#include <string>

#include "app/OperationReports.h"
#include "shell/CommandDispatch.h"
#include "shell/MainLayout.h"

namespace torvane {

void ShowChipInWindow(QLineEdit& chipBox, QCheckBox& dataBox, const ChipModel& chip,
                      bool& heldTick) {
  chipBox.setText(QString::fromUtf8(chip.title.data(), static_cast<qsizetype>(chip.title.size())));
  if (!chip.HasData() && dataBox.isEnabled()) {
    heldTick = dataBox.isChecked();
    dataBox.setChecked(false);
  } else if (chip.HasData() && !dataBox.isEnabled()) {
    dataBox.setChecked(heldTick);
  }
  dataBox.setEnabled(chip.HasData());
}

const ChipModel* ChipOfCommand(int id) {
  for (const ChipModel& chip : ChipModels())
    if (id == kCmdChipFirst + static_cast<int>(chip.id)) return &chip;
  return nullptr;
}

void ShowChipChoice(Programmer& programmer, ShellWindow& window) {
  const ChipModel& chip = programmer.Chip();
  window.SetMenuChecked(static_cast<CommandId>(kCmdChipFirst + static_cast<int>(chip.id)), true);
  window.ShowChip(chip);
}

namespace {

// The chip's sizes as the image now has them, after its name.
std::string ChosenChipText(const Programmer& p, const std::string& name) {
  const ChipModel& chip = p.Chip();
  std::string text = name + ": " + std::to_string(p.Image.CodeSize()) + " bytes of code flash, ";
  text += chip.HasData() ? std::to_string(p.Image.DataSize()) + " bytes of data EEPROM."
                         : "no data EEPROM.";
  // Said only where there is something to find again.
  if (p.Image.HoldsBytesAside()) text += " " + std::string(kBytesAsideText);
  return text;
}

// Why the signature read found no chip of the table.
std::string NoChipFoundText(const OpResult& r) {
  if (r.outcome == OpOutcome::NoAnswer) {
    std::string probed, withoutSignature;
    for (const ChipModel& chip : ChipModels()) {
      std::string& list = chip.HasSignature() ? probed : withoutSignature;
      list += (list.empty() ? "" : " or ") + std::string(chip.part);
    }
    std::string text = "No chip answered as an " + probed + ", so no signature could be read.";
    if (!withoutSignature.empty())
      text += " An " + withoutSignature +
              " has no signature to read: choose it in Options \u2192 Chip.";
    return text;
  }
  if (r.signatureLocked)
    return "The chip's lock bits hide its signature (lock mode 3 or 4): choose the chip in "
           "Options \u2192 Chip (an erase clears the lock bits).";
  return "The chip's signature " + SignatureText(r.signature) +
         " is none Torvane knows: choose the chip in Options \u2192 Chip.";
}

}  // namespace

void CommandDispatch::SelectChip(ChipId id) {
  Programmer& p = programmer_;
  p.SelectChip(id);
  ShowChipChoice(p, window_);
  // The image has taken the chip's sizes; the bytes it has no room for wait
  // aside for a chip that has.
  p.Status.Set(ChosenChipText(p, std::string(p.Chip().part)));
  p.Ui.ShowStatus(p.Status.Get());
}

void CommandDispatch::DetectChip() {
  Programmer& p = programmer_;
  const OpResult r = p.Identify(p.WindowPace);
  if (!r.portError.empty()) ReportPortError(r.portError, p.Job.report);
  if (r.outcome == OpOutcome::PortFailed || r.outcome == OpOutcome::Stopped) return;
  const ChipModel* found = r.Ok() ? ChipModelWithSignature(r.signature) : nullptr;
  if (found == nullptr) {
    p.Status.Set(NoChipFoundText(r));
    p.Ui.ShowStatus(p.Status.Get());
    return;
  }
  p.SelectChip(found->id);
  ShowChipChoice(p, window_);
  p.Status.Set(ChosenChipText(
      p, std::string(found->part) + " (signature " + SignatureText(r.signature) + ")"));
  p.Ui.ShowStatus(p.Status.Get());
}

}  // namespace torvane
