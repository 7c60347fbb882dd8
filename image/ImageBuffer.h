// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/ChipModel.h"
#include "core/ImageLayout.h"
#include "image/ImageChanges.h"

namespace torvane {

// The memory image: the code flash (CodeArea) followed by the data EEPROM
// (DataArea), in the layout the chip's entry gives (the limited layout,
// bytes 0..2047 and 2048..2111, until told otherwise). The GUI thread, a job
// thread and the viewer all touch it, so every byte is an atomic; a reader
// may see a partly updated image, never a torn byte. A layout larger than
// any before gets new room; the old room stays until the image goes, so a
// reader that still holds it never reads freed memory.
class ImageBuffer {
 public:
  // The limited layout's places.
  static constexpr std::size_t kCodeSize = kLimitedLayout.codeSize;
  static constexpr std::size_t kDataSize = kLimitedLayout.dataSize;
  static constexpr std::size_t kCodeOffset = 0;
  static constexpr std::size_t kDataOffset = kCodeSize;
  static constexpr std::size_t kSize = kCodeSize + kDataSize;
  using Bytes = std::array<std::uint8_t, kSize>;

  // Room for the largest image of the chip table.
  ImageBuffer();
  ImageBuffer(const ImageBuffer&) = delete;
  ImageBuffer& operator=(const ImageBuffer&) = delete;

  // An index past the room reads 0x00 and takes no write.
  std::uint8_t Get(std::size_t index) const {
    const Room* room = room_.load(std::memory_order_acquire);
    return index < room->size ? room->bytes[index].load(std::memory_order_relaxed) : 0x00;
  }
  void Set(std::size_t index, std::uint8_t value) {
    const Room* room = room_.load(std::memory_order_acquire);
    if (index >= room->size) return;
    room->bytes[index].store(value, std::memory_order_relaxed);
    changes_.Announce();
  }
  // How many bytes the image has room for now, at least Size().
  std::size_t Capacity() const { return room_.load(std::memory_order_acquire)->size; }

  ImageLayout Layout() const;
  std::size_t CodeSize() const { return Layout().codeSize; }
  std::size_t DataSize() const { return Layout().dataSize; }
  std::size_t DataOffset() const { return Layout().DataOffset(); }
  std::size_t Size() const { return Layout().Size(); }
  // What a layout change does with the code and data bytes the new layout
  // has no room for.
  enum class Beyond {
    // Cleared to 0x00, the value the image starts with, and forgotten (the
    // whole chip turned on or off).
    Clear,
    // Kept aside, by code or data address, and given back to a later layout
    // with room for them (another chip chosen, and then this one again).
    KeepAside,
  };
  // Keeps the bytes both layouts share (the first code and data bytes of the
  // smaller: code 0..2047 and data 0..63 between the AT89S8252's two); the
  // other bytes of the new layout are the ones kept aside, or 0x00. One
  // thread at a time changes the layout.
  void SetLayout(ImageLayout layout, Beyond beyond = Beyond::Clear);
  // Whether bytes kept aside hold anything but 0x00. Only on the thread that
  // changes the layout.
  bool HoldsBytesAside() const;

  // Sets every byte of the layout ("&Clear" with 0x00, "&Fill" with 0xFF).
  void FillAll(std::uint8_t value);
  // The whole image in its layout.
  std::vector<std::uint8_t> Contents() const;
  // The bytes the limited layout has, in its order; in the limited layout
  // that is the whole image.
  Bytes Snapshot() const;
  void Assign(const Bytes& in);

  // Where the image announces its changes (the viewer listens).
  ImageChanges& Changes() { return changes_; }

 private:
  ImageChanges changes_;
  struct Room {
    explicit Room(std::size_t n)
        : size(n), bytes(std::make_unique<std::atomic<std::uint8_t>[]>(n)) {}
    std::size_t size;
    std::unique_ptr<std::atomic<std::uint8_t>[]> bytes;
  };
  // The code size, the data size and the file form in one word, so that a
  // reader never sees half a change.
  static std::uint64_t Pack(ImageLayout layout);

  std::vector<std::unique_ptr<Room>> rooms_;  // every room so far, the newest last
  // Every code and data byte by its address, as of the last layout change:
  // beyond the layout, the bytes kept aside.
  std::vector<std::uint8_t> codeAside_;
  std::vector<std::uint8_t> dataAside_;
  std::atomic<const Room*> room_;
  std::atomic<std::uint64_t> layout_;
};

}  // namespace torvane
