// SPDX-License-Identifier: GPL-2.0-or-later
#include "shell/SettingsCommands.h"

#include <string>

#include "app/SettingsFile.h"
#include "core/ExtensionOptions.h"
#include "shell/ChipView.h"

namespace torvane {

void ApplySettings(Programmer& programmer, ShellWindow& window) {
  const Settings& record = programmer.Record;
  if (record.IsOn(Settings::AutoChipErase)) window.SetMenuChecked(kCmdAutoErase, true);
  if (record.IsOn(Settings::AutoChipProtect)) window.SetMenuChecked(kCmdAutoProtect, true);
  if (record.IsOn(Settings::ConfirmWriting)) window.SetMenuChecked(kCmdConfirmWriting, true);
  if (FullChipOn(record)) window.SetMenuChecked(kCmdFullChip, true);
  const auto port = static_cast<CommandId>(kCmdLpt1 + record.Get(Settings::PortIndex));
  window.SetMenuChecked(port, true);
  window.ShowConnectionFor(programmer.Bridge.load());

  if (record.IsOn(Settings::CodeBoxChecked)) window.SetBoxChecked(MemoryBox::Code, true);
  if (record.IsOn(Settings::DataBoxChecked)) window.SetBoxChecked(MemoryBox::Data, true);

  window.SetMenuChecked(record.IsOn(Settings::DriverSelected) ? kCmdDriverMode : kCmdWireMode,
                        true);
  if (FastOn(record)) window.SetMenuChecked(kCmdFastProgramming, true);
  window.SetMenuChecked(static_cast<CommandId>(kCmdCrystalFirst + CrystalIndex(record)), true);
  ShowChipChoice(programmer, window);
}

void SaveSettings(Programmer& programmer, const std::string& path) {
  Settings& record = programmer.Record;
  record.Set(Settings::CodeBoxChecked, programmer.Ui.IsBoxChecked(MemoryBox::Code) ? 1 : 0);
  record.Set(Settings::DataBoxChecked, programmer.Ui.IsBoxChecked(MemoryBox::Data) ? 1 : 0);
  std::string error;
  const bool saved = SaveSettingsFile(path, record.Snapshot(), error);
  programmer.Status.Set(saved ? kSettingsSavedText : kSettingsErrorText);
  programmer.Ui.ShowStatus(programmer.Status.Get());
}

}  // namespace torvane
