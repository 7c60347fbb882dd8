// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/ImageChanges.h"

namespace torvane {

// How many code and data bytes the image holds: the limited edition's first
// 2048 bytes of code flash and 64 bytes of data EEPROM, or the whole chip.
// The code bytes come first, the data bytes right behind them.
struct ImageLayout {
  std::size_t codeSize;
  std::size_t dataSize;
  constexpr std::size_t DataOffset() const { return codeSize; }
  constexpr std::size_t Size() const { return codeSize + dataSize; }
  friend constexpr bool operator==(const ImageLayout&, const ImageLayout&) = default;
};
inline constexpr ImageLayout kLimitedLayout{2048, 64};
inline constexpr ImageLayout kFullChipLayout{8192, 2048};

// The memory image: the code flash (CodeArea) followed by the data EEPROM
// (DataArea), in the limited layout (bytes 0..2047 and 2048..2111) unless the
// whole chip is chosen. The GUI thread, a job thread and the viewer all touch
// it, so every byte is an atomic; a reader may see a partly updated image,
// never a torn byte.
class ImageBuffer {
 public:
  // The limited layout.
  static constexpr std::size_t kCodeSize = kLimitedLayout.codeSize;
  static constexpr std::size_t kDataSize = kLimitedLayout.dataSize;
  static constexpr std::size_t kCodeOffset = 0;
  static constexpr std::size_t kDataOffset = kCodeSize;
  static constexpr std::size_t kSize = kCodeSize + kDataSize;
  // Room for the larger layout; an index below it is always safe.
  static constexpr std::size_t kCapacity = kFullChipLayout.Size();
  using Bytes = std::array<std::uint8_t, kSize>;

  std::uint8_t Get(std::size_t index) const {
    return bytes_[index].load(std::memory_order_relaxed);
  }
  void Set(std::size_t index, std::uint8_t value) {
    bytes_[index].store(value, std::memory_order_relaxed);
    changes_.Announce();
  }

  ImageLayout Layout() const {
    const std::uint32_t packed = layout_.load();
    return {packed >> 16, packed & 0xFFFF};
  }
  std::size_t CodeSize() const { return Layout().codeSize; }
  std::size_t DataSize() const { return Layout().dataSize; }
  std::size_t DataOffset() const { return Layout().DataOffset(); }
  std::size_t Size() const { return Layout().Size(); }
  // Keeps the bytes both layouts share (the first code and data bytes of the
  // smaller: code 0..2047 and data 0..63 between the AT89S8252's two) and
  // clears every other byte to 0x00, the value the image starts with. A
  // layout larger than kCapacity is not taken.
  void SetLayout(ImageLayout layout);

  // Sets every byte of the layout ("&Clear" with 0x00, "&Fill" with 0xFF).
  void FillAll(std::uint8_t value);
  // The whole image in its layout.
  std::vector<std::uint8_t> Contents() const;
  // The bytes the two layouts share, in the limited layout's order; in the
  // limited layout that is the whole image.
  Bytes Snapshot() const;
  void Assign(const Bytes& in);

  // Where the image announces its changes (the viewer listens).
  ImageChanges& Changes() { return changes_; }

 private:
  ImageChanges changes_;
  std::array<std::atomic<std::uint8_t>, kCapacity> bytes_{};
  // The code size in the high half, the data size in the low one.
  std::atomic<std::uint32_t> layout_{(kLimitedLayout.codeSize << 16) | kLimitedLayout.dataSize};
};

}  // namespace torvane
