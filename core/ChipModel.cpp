// SPDX-License-Identifier: GPL-2.0-or-later
#include "core/ChipModel.h"

namespace torvane {

std::int64_t ChipModel::WriteCycleNs(std::uint32_t hz) const {
  const std::int64_t h = hz == 0 ? 1 : hz;
  return writeCycleFixedNs + (writeCyclePeriods * 1'000'000'000LL + h - 1) / h;
}

const ChipModel* ChipModelNamed(std::string_view option) {
  for (const ChipModel& chip : ChipModels())
    if (chip.option == option) return &chip;
  return nullptr;
}

const ChipModel* ChipModelWithSignature(const std::array<std::uint8_t, 3>& signature) {
  for (const ChipModel& chip : ChipModels())
    if (chip.HasSignature() && chip.signature == signature) return &chip;
  return nullptr;
}

}  // namespace torvane
