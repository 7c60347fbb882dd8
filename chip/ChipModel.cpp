// SPDX-License-Identifier: GPL-2.0-or-later
#include "chip/ChipModel.h"

#include "core/Clock.h"

namespace torvane {
namespace {

// The AT89S5x's longest byte write at the slowest crystal they run on
// (3 MHz): 64 periods plus 400 us. Normal programming does not know the
// crystal, so it waits that long.
constexpr std::int64_t kS5xWriteFixedNs = 400'000;
constexpr std::uint32_t kS5xWritePeriods = 64;
constexpr std::int64_t kS5xNormalWriteNs =
    kS5xWriteFixedNs + (kS5xWritePeriods * 1'000'000'000LL + 2'999'999) / 3'000'000;

constexpr ChipModel kAt89s8252{
    .id = ChipId::At89s8252,
    .option = "at89s8252",
    .part = "AT89S8252",
    .title = "AT 89 S 8252",
    .codeSize = 8192,
    .dataSize = 2048,
    .form = FrameForm::AddressInOpcode,
    .frameBytes = 3,
    .readCode = 0x01,
    .writeCode = 0x02,
    .readData = 0x05,
    .writeData = 0x06,
    .codeHighMask = 0xF8,
    .dataHighMask = 0x38,
    .enableSecond = 0x53,
    .enableAnswer = 0x53,
    .eraseSecond = 0x04,
    .lockSeconds = {0x7F, 0xBF, 0xDF},
    .locksInOrder = false,
    .readLock = 0,
    .lockReadShift = 0,
    .readSignature = 0,
    .signature = {},
    .readPage = 0,
    .pageSize = 0,
    .codeWriteNs = TicksToNs(3500),
    .dataWriteNs = TicksToNs(3000),
    .lockNs = TicksToNs(10000),
    .eraseNs = TicksToNs(30000),
    .periodsPerPhase = 20,
    .writeCycleFixedNs = 0,
    .writeCyclePeriods = 0,
    .pollsInSerialMode = true,
    .setupOnMosiChange = false,
};

// The AT89S51 and AT89S52 differ in their flash size, signature and what is
// known of their data polling.
constexpr ChipModel S5x(ChipId id, std::string_view option, std::string_view part,
                        std::string_view title, std::size_t codeSize, std::uint8_t signature,
                        bool polls) {
  return ChipModel{
      .id = id,
      .option = option,
      .part = part,
      .title = title,
      .codeSize = codeSize,
      .dataSize = 0,
      .form = FrameForm::OpcodeFirst,
      .frameBytes = 4,
      .readCode = 0x20,
      .writeCode = 0x40,
      .readData = 0,
      .writeData = 0,
      .codeHighMask = 0x1F,
      .dataHighMask = 0,
      .enableSecond = 0x53,
      .enableAnswer = 0x69,
      .eraseSecond = 0x80,
      // Modes 2, 3 and 4 (B1 B2 = 01, 10, 11), each after the one before.
      .lockSeconds = {0xE1, 0xE2, 0xE3},
      .locksInOrder = true,
      .readLock = 0x24,
      .lockReadShift = 2,
      .readSignature = 0x28,
      .signature = {0x1E, signature, 0x06},
      .readPage = 0x30,
      .pageSize = 256,
      .codeWriteNs = kS5xNormalWriteNs,
      .dataWriteNs = 0,
      // The datasheets give no lock-bit cycle for serial mode: the
      // AT89S8252's wait, several times any byte write.
      .lockNs = TicksToNs(10000),
      .eraseNs = MillisToNs(500),
      .periodsPerPhase = 8,
      .writeCycleFixedNs = kS5xWriteFixedNs,
      .writeCyclePeriods = kS5xWritePeriods,
      .pollsInSerialMode = polls,
      .setupOnMosiChange = true,
  };
}

constexpr std::array kChips = {
    kAt89s8252,
    // The AT89S52's datasheet says data polling works in serial mode too; the
    // AT89S51's is not known to, so it waits out the longest write cycle.
    S5x(ChipId::At89s51, "at89s51", "AT89S51", "AT 89 S 51", 4096, 0x51, false),
    S5x(ChipId::At89s52, "at89s52", "AT89S52", "AT 89 S 52", 8192, 0x52, true),
};

}  // namespace

std::int64_t ChipModel::WriteCycleNs(std::uint32_t hz) const {
  const std::int64_t h = hz == 0 ? 1 : hz;
  return writeCycleFixedNs + (writeCyclePeriods * 1'000'000'000LL + h - 1) / h;
}

const ChipModel& ChipModelFor(ChipId id) {
  for (const ChipModel& chip : kChips)
    if (chip.id == id) return chip;
  return kChips.front();
}

std::span<const ChipModel> ChipModels() {
  return kChips;
}

const ChipModel* ChipModelNamed(std::string_view option) {
  for (const ChipModel& chip : kChips)
    if (chip.option == option) return &chip;
  return nullptr;
}

const ChipModel* ChipModelWithSignature(const std::array<std::uint8_t, 3>& signature) {
  for (const ChipModel& chip : kChips)
    if (chip.HasSignature() && chip.signature == signature) return &chip;
  return nullptr;
}

std::string_view ChipOptionNames() {
  return "at89s8252|at89s51|at89s52";
}

}  // namespace torvane
