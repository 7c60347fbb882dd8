// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <array>
#include <cstdint>

#include "core/Settings.h"

namespace torvane {

// Byte 6 of the options record is carried from file to file, so the options
// that go beyond the limited edition live in its bits. A file with byte 6 = 0
// means all of them off. Bits this build does not know are kept as they are.
//   bit 0     full chip (8 KB flash, 2 KB EEPROM)
//   bit 1     fast programming
//   bits 2-4  the target's crystal, an index into kCrystalChoicesKHz
//   bits 5-7  the chip: 0 AT89S8252, 1 AT89S51, 2 AT89S52
namespace extension_bits {
constexpr std::uint8_t kFullChip = 0x01;
constexpr std::uint8_t kFast = 0x02;
constexpr std::uint8_t kCrystalShift = 2;
constexpr std::uint8_t kCrystalMask = 0x07 << kCrystalShift;
constexpr std::uint8_t kChipShift = 5;
constexpr std::uint8_t kChipMask = 0x07 << kChipShift;
}  // namespace extension_bits

// The crystals the window offers, in kHz; index 0 (3 MHz) is safe on every
// board and is what a file without the bits gets.
constexpr std::array<unsigned, 6> kCrystalChoicesKHz = {3000, 11059, 12000, 16000, 20000, 24000};

inline bool ExtensionBit(const Settings& settings, std::uint8_t bit) {
  return (settings.Get(Settings::ExtensionBits) & bit) != 0;
}

inline void SetExtensionBit(Settings& settings, std::uint8_t bit, bool on) {
  const std::uint8_t old = settings.Get(Settings::ExtensionBits);
  settings.Set(Settings::ExtensionBits, static_cast<std::uint8_t>(on ? (old | bit) : (old & ~bit)));
}

inline bool FullChipOn(const Settings& s) {
  return ExtensionBit(s, extension_bits::kFullChip);
}
inline bool FastOn(const Settings& s) {
  return ExtensionBit(s, extension_bits::kFast);
}

// The crystal index of the record; an index past the table counts as 0.
inline std::size_t CrystalIndex(const Settings& s) {
  const std::size_t index = (s.Get(Settings::ExtensionBits) & extension_bits::kCrystalMask) >>
                            extension_bits::kCrystalShift;
  return index < kCrystalChoicesKHz.size() ? index : 0;
}

inline void SetCrystalIndex(Settings& s, std::size_t index) {
  const std::uint8_t old = s.Get(Settings::ExtensionBits);
  const auto field = static_cast<std::uint8_t>((index << extension_bits::kCrystalShift) &
                                               extension_bits::kCrystalMask);
  s.Set(Settings::ExtensionBits,
        static_cast<std::uint8_t>((old & ~extension_bits::kCrystalMask) | field));
}

// The chip field of the record, 0..7; what it means is the chip table's.
inline std::uint8_t ChipIndex(const Settings& s) {
  return static_cast<std::uint8_t>((s.Get(Settings::ExtensionBits) & extension_bits::kChipMask) >>
                                   extension_bits::kChipShift);
}

inline void SetChipIndex(Settings& s, std::uint8_t index) {
  const std::uint8_t old = s.Get(Settings::ExtensionBits);
  const auto field =
      static_cast<std::uint8_t>((index << extension_bits::kChipShift) & extension_bits::kChipMask);
  s.Set(Settings::ExtensionBits,
        static_cast<std::uint8_t>((old & ~extension_bits::kChipMask) | field));
}

}  // namespace torvane
