// SPDX-License-Identifier: GPL-2.0-or-later
#include "shell/ChipView.h"

#include <string>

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

void CommandDispatch::SelectChip(ChipId id) {
  Programmer& p = programmer_;
  p.SelectChip(id);
  ShowChipChoice(p, window_);
  // The image has taken the chip's sizes; the bytes it has no room for wait
  // aside for a chip that has.
  const ChipModel& chip = p.Chip();
  std::string text =
      std::string(chip.part) + ": " + std::to_string(p.Image.CodeSize()) + " bytes of code flash, ";
  text += chip.HasData() ? std::to_string(p.Image.DataSize()) + " bytes of data EEPROM."
                         : "no data EEPROM.";
  // Said only where there is something to find again.
  if (p.Image.HoldsBytesAside()) text += " " + std::string(kBytesAsideText);
  p.Status.Set(text);
  p.Ui.ShowStatus(p.Status.Get());
}

}  // namespace torvane
