// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/LaunchChoices.h"

#include "app/CableTable.h"
#include "core/ExtensionOptions.h"

namespace torvane {
namespace {

void SetFlag(Settings& record, Settings::Field field, const std::optional<bool>& value) {
  if (value) record.Set(field, *value ? 1 : 0);
}

}  // namespace

bool MenuCrystalIndex(std::uint32_t hz, std::size_t& index) {
  for (std::size_t i = 0; i < kCrystalChoicesKHz.size(); ++i) {
    if (kCrystalChoicesKHz[i] * 1000u == hz) {
      index = i;
      return true;
    }
  }
  return false;
}

PaceChoice LaunchPace(const LaunchOptions& options, const Settings& record) {
  PaceChoice pace = RecordedPace(record);
  if (options.fast) pace.fast = *options.fast;
  if (options.crystalHz) pace.crystalHz = *options.crystalHz;
  return pace;
}

PaceChoice ApplyLaunchChoices(const LaunchOptions& options, Programmer& p) {
  Settings& record = p.Record;
  const PaceChoice pace = LaunchPace(options, record);
  if (options.portIndex)
    record.Set(Settings::PortIndex, static_cast<std::uint8_t>(*options.portIndex));
  // The cable that runs its own frames is the Port menu's choice after LPT 3.
  if (CableFor(options.access).openOwn) record.Set(Settings::PortIndex, kBridgePortIndex);
  if (options.driverCable) record.Set(Settings::DriverSelected, *options.driverCable ? 255 : 0);
  SetFlag(record, Settings::AutoChipErase, options.erase);
  SetFlag(record, Settings::AutoChipProtect, options.protect);
  SetFlag(record, Settings::ConfirmWriting, options.confirm);
  SetFlag(record, Settings::CodeBoxChecked, options.code);
  SetFlag(record, Settings::DataBoxChecked, options.data);
  if (options.fast) SetExtensionBit(record, extension_bits::kFast, *options.fast);
  if (options.fullChip) SetExtensionBit(record, extension_bits::kFullChip, *options.fullChip);
  std::size_t crystal = 0;
  if (options.crystalHz && MenuCrystalIndex(*options.crystalHz, crystal))
    SetCrystalIndex(record, crystal);
  if (options.chip) SetChipIndex(record, static_cast<std::uint8_t>(*options.chip));
  p.ApplyChipSettings();
  p.ApplyLinkSettings();
  return pace;
}

}  // namespace torvane
