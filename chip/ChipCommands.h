// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/ChipModel.h"

namespace torvane {

// One command to the chip: its bytes clocked out while as many come back;
// the chip's answer is in the last of them. Three bytes for the AT89S8252,
// four for the AT89S5x.
struct Frame {
  std::uint8_t b1, b2, b3, b4 = 0;
  std::uint8_t size = 3;
  friend bool operator==(const Frame&, const Frame&) = default;
  constexpr std::array<std::uint8_t, 4> Bytes() const { return {b1, b2, b3, b4}; }
};

// The frames of a chip, from its entry in the chip table.
constexpr Frame AcFrame(const ChipModel& chip, std::uint8_t second) {
  return {0xAC, second, 0x00, 0x00, chip.frameBytes};
}
constexpr Frame ProgrammingEnableFrame(const ChipModel& chip) {
  return AcFrame(chip, chip.enableSecond);
}
constexpr Frame ChipEraseFrame(const ChipModel& chip) {
  return AcFrame(chip, chip.eraseSecond);
}
// The lock frames, sent one after another: which is 0, 1 or 2.
constexpr Frame WriteLockBitsFrame(const ChipModel& chip, int which) {
  return AcFrame(chip, chip.lockSeconds[static_cast<std::size_t>(which)]);
}

constexpr Frame AddressFrame(const ChipModel& chip, std::uint8_t op, std::uint8_t highMask,
                             unsigned a, std::uint8_t d) {
  const auto low = static_cast<std::uint8_t>(a & 0xFF);
  if (chip.form == FrameForm::AddressInOpcode)
    return {static_cast<std::uint8_t>(((a >> 5) & highMask) | op), low, d, 0x00, chip.frameBytes};
  return {op, static_cast<std::uint8_t>((a >> 8) & highMask), low, d, chip.frameBytes};
}
constexpr Frame ReadCodeFrame(const ChipModel& chip, unsigned a) {
  return AddressFrame(chip, chip.readCode, chip.codeHighMask, a, 0x00);
}
constexpr Frame WriteCodeFrame(const ChipModel& chip, unsigned a, std::uint8_t d) {
  return AddressFrame(chip, chip.writeCode, chip.codeHighMask, a, d);
}
constexpr Frame ReadDataFrame(const ChipModel& chip, unsigned a) {
  return AddressFrame(chip, chip.readData, chip.dataHighMask, a, 0x00);
}
constexpr Frame WriteDataFrame(const ChipModel& chip, unsigned a, std::uint8_t d) {
  return AddressFrame(chip, chip.writeData, chip.dataHighMask, a, d);
}
// The signature byte at 0x000, 0x100 or 0x200 (index 0, 1, 2).
constexpr Frame ReadSignatureFrame(const ChipModel& chip, unsigned index) {
  return {chip.readSignature, static_cast<std::uint8_t>(index), 0x00, 0x00, chip.frameBytes};
}
constexpr Frame ReadLockBitsFrame(const ChipModel& chip) {
  return {chip.readLock, 0x00, 0x00, 0x00, chip.frameBytes};
}

// The AT89S8252's frames, the default chip's.
inline Frame ProgrammingEnableFrame() {
  return ProgrammingEnableFrame(ChipModelFor(ChipId::At89s8252));
}
inline Frame ChipEraseFrame() {
  return ChipEraseFrame(ChipModelFor(ChipId::At89s8252));
}
inline Frame ReadCodeFrame(unsigned a) {
  return ReadCodeFrame(ChipModelFor(ChipId::At89s8252), a);
}
inline Frame WriteCodeFrame(unsigned a, std::uint8_t d) {
  return WriteCodeFrame(ChipModelFor(ChipId::At89s8252), a, d);
}
inline Frame ReadDataFrame(unsigned a) {
  return ReadDataFrame(ChipModelFor(ChipId::At89s8252), a);
}
inline Frame WriteDataFrame(unsigned a, std::uint8_t d) {
  return WriteDataFrame(ChipModelFor(ChipId::At89s8252), a, d);
}
// The three lock bits, each frame with one 0 bit in its second byte.
inline Frame WriteLockBitsFrame(int which) {
  return WriteLockBitsFrame(ChipModelFor(ChipId::At89s8252), which);
}

}  // namespace torvane
