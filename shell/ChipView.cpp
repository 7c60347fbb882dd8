// SPDX-License-Identifier: GPL-2.0-or-later
#include "shell/ChipView.h"

#include <string>

#include "shell/CommandDispatch.h"

namespace torvane {

void ShowChipInWindow(QLineEdit& chipBox, QCheckBox& dataBox, const ChipModel& chip) {
  chipBox.setText(QString::fromUtf8(chip.title.data(), static_cast<qsizetype>(chip.title.size())));
  if (!chip.HasData()) dataBox.setChecked(false);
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
  // The image has taken the chip's sizes and lost the bytes beyond the
  // shared ones.
  const ChipModel& chip = p.Chip();
  std::string text =
      std::string(chip.part) + ": " + std::to_string(p.Image.CodeSize()) + " bytes of code flash, ";
  text += chip.HasData() ? std::to_string(p.Image.DataSize()) + " bytes of data EEPROM."
                         : "no data EEPROM.";
  p.Status.Set(text);
  p.Ui.ShowStatus(p.Status.Get());
}

}  // namespace torvane
