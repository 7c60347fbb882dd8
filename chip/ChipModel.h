// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace torvane {

// The chips Torvane programs. The values are stored in bits 5-7 of byte 6 of
// the settings record, so they never change: 0 is the AT89S8252.
enum class ChipId : std::uint8_t { At89s8252 = 0, At89s51 = 1, At89s52 = 2 };

// How a frame carries its address: the AT89S8252's three bytes hold the high
// address bits in the opcode byte; the AT89S5x's four bytes send the opcode,
// the high and the low address byte, then the data byte.
enum class FrameForm : std::uint8_t { AddressInOpcode, OpcodeFirst };

// One chip's serial programming, as data: the operations, the protocol, the
// simulator and the front ends all read it from here, so a chip is an entry,
// not a code path.
struct ChipModel {
  ChipId id;
  std::string_view option;  // as --chip and --sim-chip take it: "at89s52"
  std::string_view part;    // in reports: "AT89S52"
  std::string_view title;   // in the window's chip box: "AT 89 S 52"
  std::size_t codeSize;
  std::size_t dataSize;  // 0: no data EEPROM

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
  // The lock frames in the order they are sent, one after another.
  std::array<std::uint8_t, 3> lockSeconds;
  // Each lock mode takes effect only after the one before it (the AT89S5x's
  // modes 2, 3 and 4); otherwise each frame sets its own bit.
  bool locksInOrder;
  // Reading the lock bits back (LB1 in the lowest of three bits at
  // lockReadShift), and the signature; 0 where the chip has no such frame.
  std::uint8_t readLock;
  std::uint8_t lockReadShift;
  std::uint8_t readSignature;
  std::array<std::uint8_t, 3> signature;  // at 0x000, 0x100, 0x200
  // The page read: this opcode and the page's high address byte, then the
  // page's bytes clocked out in the same frame; 0 where the chip has none.
  std::uint8_t readPage;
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

  bool HasData() const { return dataSize != 0; }
  bool HasSignature() const { return readSignature != 0; }
  // The byte write's longest cycle on a crystal of hz.
  std::int64_t WriteCycleNs(std::uint32_t hz) const;
};

const ChipModel& ChipModelFor(ChipId id);
// Every entry, the AT89S8252 first.
std::span<const ChipModel> ChipModels();
// By the name --chip takes; nullptr for any other.
const ChipModel* ChipModelNamed(std::string_view option);
// The chip whose signature this is; nullptr for none in the table.
const ChipModel* ChipModelWithSignature(const std::array<std::uint8_t, 3>& signature);
// "at89s8252|at89s51|at89s52".
std::string_view ChipOptionNames();

}  // namespace torvane
