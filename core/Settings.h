// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace torvane {

// The user's choices as eight bytes, written unchanged to "8252.ini". Each
// byte is an atomic because the menu changes them on the GUI thread while a
// running Write job may be reading the erase, protect and confirm bytes.
class Settings {
 public:
  enum Field : std::size_t {
    AutoChipErase = 0,
    AutoChipProtect = 1,
    ConfirmWriting = 2,
    PortIndex = 3,
    CodeBoxChecked = 4,
    DataBoxChecked = 5,
    ExtensionBits = 6,  // the options beyond the limited edition (core/ExtensionOptions.h)
    DriverSelected = 7,
  };
  static constexpr std::size_t kSize = 8;
  using Bytes = std::array<std::uint8_t, kSize>;
  static constexpr Bytes kDefaults = {1, 1, 1, 0, 1, 1, 0, 0};

  std::uint8_t Get(Field field) const { return bytes_[field].load(); }
  void Set(Field field, std::uint8_t value) { bytes_[field].store(value); }
  bool IsOn(Field field) const { return Get(field) != 0; }

  Bytes Snapshot() const {
    Bytes out{};
    for (std::size_t i = 0; i < kSize; ++i) out[i] = bytes_[i].load();
    return out;
  }
  void Assign(const Bytes& in) {
    for (std::size_t i = 0; i < kSize; ++i) bytes_[i].store(in[i]);
  }

 private:
  std::array<std::atomic<std::uint8_t>, kSize> bytes_{};
};

}  // namespace torvane
