// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/BuiltText.h"
#include "core/Clock.h"
#include "core/ImageLayout.h"

namespace torvane {

// The chips Torvane programs. The values are stored in bits 5-7 of byte 6 of
// the settings record, so they never change: 0 is the AT89S8252. A new chip
// takes the next free value.
enum class ChipId : std::uint8_t { At89s8252 = 0, At89s51 = 1, At89s52 = 2 };

// How a frame carries its address: the AT89S8252's three bytes hold the high
// address bits in the opcode byte; the AT89S5x's four bytes send the opcode,
// the high and the low address byte, then the data byte.
enum class FrameForm : std::uint8_t { AddressInOpcode, OpcodeFirst };

// One chip's serial programming, as data: the image, the files, the
// operations, the protocol, the simulator and the front ends all read it from
// here, so a chip is an entry, not a code path.
struct ChipModel {
  ChipId id;
  std::string_view option;  // as --chip and --sim-chip take it: "at89s52"
  std::string_view part;    // in reports: "AT89S52"
  std::string_view title;   // in the window's chip box: "AT 89 S 52"
  std::size_t codeSize;
  std::size_t dataSize;  // 0: no data EEPROM
  // The image it starts with unless the whole chip is chosen (--full-chip);
  // none: always the whole chip.
  std::optional<ImageLayout> limitedLayout;

  FrameForm form;
  std::uint8_t frameBytes;
  // The opcode of each memory frame; in AddressInOpcode form it sits in the
  // low bits of the first byte, below the address bits the masks let through.
  std::uint8_t readCode, writeCode, readData, writeData;
  std::uint8_t codeHighMask, dataHighMask;
  // Frames that start with 0xAC: their second byte.
  std::uint8_t enableSecond;
  std::uint8_t enableAnswer;  // the frame's last byte when the chip is in step
  std::uint8_t eraseSecond;
  // The bits of that byte the chip looks at (the AT89S5x's 100x xxxx).
  std::uint8_t eraseMask;
  // The lock frames in the order they are sent, one after another: frame i
  // programs lock bit i + 1.
  std::array<std::uint8_t, 3> lockSeconds;
  // One frame may clear the bits of several of them at once and programs
  // each of their lock bits (the AT89S8252's 0 bits in 7, 6 and 5).
  bool lockFramesCombine;
  // Each lock mode takes effect only after the one before it (the AT89S5x's
  // modes 2, 3 and 4); otherwise each frame sets its own bit.
  bool locksInOrder;
  // The lock bits (bit 0 LB1) that, all programmed, make the flash and the
  // signature read blank: lock modes 3 and 4.
  std::uint8_t hidingLocks;
  // Reading the lock bits back (LB1 in the lowest of three bits at
  // lockReadShift), and the signature; 0 where the chip has no such frame.
  std::uint8_t readLock;
  std::uint8_t lockReadShift;
  std::uint8_t readSignature;
  std::array<std::uint8_t, 3> signature;  // at 0x000, 0x100, 0x200
  // The page read: this opcode and the page's high address byte, then the
  // page's bytes clocked out in the same frame; 0 where the chip has none.
  std::uint8_t readPage;
  // The page write: this opcode and the page's high address byte, then the
  // page's bytes in; 0 where the chip has none.
  std::uint8_t writePage;
  std::uint16_t pageSize;

  // The fixed waits of normal programming after each kind of frame.
  std::int64_t codeWriteNs, dataWriteNs, lockNs, eraseNs;
  // The SCK limit: each phase lasts at least this many crystal periods.
  std::uint32_t periodsPerPhase;
  // The byte write's longest self-timed cycle: a fixed part plus crystal
  // periods (the datasheet's maximum); whether reading the byte during it
  // shows the end (data polling) in serial mode.
  std::int64_t writeCycleFixedNs;
  std::uint32_t writeCyclePeriods;
  bool pollsInSerialMode;
  // In fast mode, whether a bit that leaves MOSI at its level waits for the
  // chip's low phase alone: the cable's set-up floor is for a line that
  // changes. Off for the AT89S8252, whose fast bit stays as it always was.
  bool setupOnMosiChange;

  constexpr bool HasData() const { return dataSize != 0; }
  constexpr bool HasSignature() const { return readSignature != 0; }
  constexpr ImageLayout WholeLayout() const { return {codeSize, dataSize}; }
  // The image's layout with or without the whole chip chosen.
  constexpr ImageLayout Layout(bool fullChip) const {
    return fullChip || !limitedLayout ? WholeLayout() : *limitedLayout;
  }
  // Whether these lock bits (bit 0 LB1) hide the flash and the signature.
  constexpr bool LocksHide(std::uint8_t lockBits) const {
    return (lockBits & hidingLocks) == hidingLocks;
  }
  // The byte write's longest cycle on a crystal of hz.
  std::int64_t WriteCycleNs(std::uint32_t hz) const;
};

// The table itself stands here, in the header, so that the texts made from it
// (--help, the window's menu and notices) are built while compiling.
namespace chip_table {

// The AT89S5x's longest byte write at the slowest crystal they run on
// (3 MHz): 64 periods plus 400 us. Normal programming does not know the
// crystal, so it waits that long.
inline constexpr std::int64_t kS5xWriteFixedNs = 400'000;
inline constexpr std::uint32_t kS5xWritePeriods = 64;
inline constexpr std::int64_t kS5xNormalWriteNs =
    kS5xWriteFixedNs + (kS5xWritePeriods * 1'000'000'000LL + 2'999'999) / 3'000'000;

inline constexpr ChipModel kAt89s8252{
    .id = ChipId::At89s8252,
    .option = "at89s8252",
    .part = "AT89S8252",
    .title = "AT 89 S 8252",
    .codeSize = 8192,
    .dataSize = 2048,
    .limitedLayout = kLimitedLayout,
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
    .eraseMask = 0xFF,
    .lockSeconds = {0x7F, 0xBF, 0xDF},
    .lockFramesCombine = true,
    .locksInOrder = false,
    .hidingLocks = 0x03,
    .readLock = 0,
    .lockReadShift = 0,
    .readSignature = 0,
    .signature = {},
    .readPage = 0,
    .writePage = 0,
    .pageSize = 0,
    // Counted in ticks of the PC's 1.193182 MHz interval timer, the unit
    // these waits were first measured in: 3500 ticks is about 2.9 ms.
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
      .limitedLayout = std::nullopt,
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
      .eraseMask = 0xE0,
      // Modes 2, 3 and 4 (B1 B2 = 01, 10, 11), each after the one before.
      .lockSeconds = {0xE1, 0xE2, 0xE3},
      .lockFramesCombine = false,
      .locksInOrder = true,
      .hidingLocks = 0x03,
      .readLock = 0x24,
      .lockReadShift = 2,
      .readSignature = 0x28,
      .signature = {0x1E, signature, 0x06},
      .readPage = 0x30,
      .writePage = 0x50,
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

// The table, the AT89S8252 first. The AT89S52's datasheet says data polling
// works in serial mode too; the AT89S51's is not known to, so it waits out
// the longest write cycle.
inline constexpr std::array kChips = {
    kAt89s8252,
    S5x(ChipId::At89s51, "at89s51", "AT89S51", "AT 89 S 51", 4096, 0x51, false),
    S5x(ChipId::At89s52, "at89s52", "AT89S52", "AT 89 S 52", 8192, 0x52, true),
};

}  // namespace chip_table

// Every entry, the AT89S8252 first.
constexpr std::span<const ChipModel> ChipModels() {
  return chip_table::kChips;
}
// An id not in the table gives the AT89S8252.
constexpr const ChipModel& ChipModelFor(ChipId id) {
  for (const ChipModel& chip : chip_table::kChips)
    if (chip.id == id) return chip;
  return chip_table::kChips.front();
}
// By the name --chip takes; nullptr for any other.
const ChipModel* ChipModelNamed(std::string_view option);
// The chip whose signature this is; nullptr for none in the table.
const ChipModel* ChipModelWithSignature(const std::array<std::uint8_t, 3>& signature);

// The table's option names joined by separator, and the last one by last:
// "at89s8252|at89s51|at89s52", "at89s8252, at89s51 or at89s52".
constexpr FixedText ChipOptionList(std::string_view separator, std::string_view last) {
  FixedText out;
  const std::span<const ChipModel> chips = ChipModels();
  for (std::size_t i = 0; i < chips.size(); ++i) {
    if (i > 0) out += i + 1 == chips.size() ? last : separator;
    out += chips[i].option;
  }
  return out;
}
// "at89s8252|at89s51|at89s52".
inline constexpr std::string_view kChipOptionNames =
    BuiltText<[] { return ChipOptionList("|", "|"); }>::kView;
constexpr std::string_view ChipOptionNames() {
  return kChipOptionNames;
}
// The largest image of any chip in the table.
constexpr ImageLayout LargestLayout() {
  ImageLayout largest{0, 0};
  for (const ChipModel& chip : ChipModels()) {
    if (chip.codeSize > largest.codeSize) largest.codeSize = chip.codeSize;
    if (chip.dataSize > largest.dataSize) largest.dataSize = chip.dataSize;
  }
  return largest;
}

// The entry an operation runs with: one of the table's, by its id, or any
// other that outlives the operation (a chip a test defines).
class ChipRef {
 public:
  constexpr ChipRef(ChipId id) : model_(&ChipModelFor(id)) {}    // NOLINT: ids convert
  constexpr ChipRef(const ChipModel& model) : model_(&model) {}  // NOLINT
  constexpr const ChipModel& Model() const { return *model_; }
  constexpr ChipId Id() const { return model_->id; }
  friend constexpr bool operator==(ChipRef a, ChipRef b) { return a.model_ == b.model_; }

 private:
  const ChipModel* model_;
};

}  // namespace torvane
