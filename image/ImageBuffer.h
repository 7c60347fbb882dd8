#pragma once

#include <array>
#include <atomic>
#include <bitset>
#include <cstddef>
#include <cstdint>

namespace torvane {

// The memory image: the code flash (CodeArea, bytes 0..2047) followed by the
// data EEPROM (DataArea, bytes 2048..2111). The GUI thread, a job thread and
// the viewer all touch it, so every byte is an atomic; a reader may see a
// partly updated image, never a torn byte.
class ImageBuffer {
 public:
  static constexpr std::size_t kCodeSize = 2048;
  static constexpr std::size_t kDataSize = 64;
  static constexpr std::size_t kCodeOffset = 0;
  static constexpr std::size_t kDataOffset = kCodeSize;
  static constexpr std::size_t kSize = kCodeSize + kDataSize;
  using Bytes = std::array<std::uint8_t, kSize>;

  std::uint8_t Get(std::size_t index) const {
    return bytes_[index].load(std::memory_order_relaxed);
  }
  void Set(std::size_t index, std::uint8_t value) {
    bytes_[index].store(value, std::memory_order_relaxed);
  }
  // Sets all 2112 bytes ("&Clear" with 0x00, "&Fill" with 0xFF).
  void FillAll(std::uint8_t value);
  Bytes Snapshot() const;
  void Assign(const Bytes& in);

 private:
  std::array<std::atomic<std::uint8_t>, kSize> bytes_{};
};

// Which bytes of the image a file gave a value for.
using ImageCoverage = std::bitset<ImageBuffer::kSize>;

}  // namespace torvane
