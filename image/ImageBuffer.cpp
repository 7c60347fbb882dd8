// SPDX-License-Identifier: GPL-2.0-or-later
#include "image/ImageBuffer.h"

#include <algorithm>

namespace torvane {

ImageBuffer::ImageBuffer() : layout_(Pack(kLimitedLayout)) {
  rooms_.push_back(std::make_unique<Room>(std::max(LargestLayout().Size(), kLimitedLayout.Size())));
  room_.store(rooms_.back().get());
}

std::uint64_t ImageBuffer::Pack(ImageLayout layout) {
  return static_cast<std::uint64_t>(layout.codeSize) << 32 |
         static_cast<std::uint64_t>(layout.dataSize) << 1 | (layout.limitedEdition ? 1 : 0);
}

ImageLayout ImageBuffer::Layout() const {
  const std::uint64_t packed = layout_.load();
  return {static_cast<std::size_t>(packed >> 32),
          static_cast<std::size_t>((packed & 0xFFFF'FFFF) >> 1), (packed & 1) != 0};
}

void ImageBuffer::SetLayout(ImageLayout layout, Beyond beyond) {
  const ImageLayout old = Layout();
  // Sizes the packed word cannot hold are not taken.
  if (old == layout || layout.codeSize >= (1ULL << 31) || layout.dataSize >= (1ULL << 31)) return;
  // The aside copies take the old layout's bytes, so that they hold every
  // byte by its address; what they hold beyond both layouts stays aside.
  codeAside_.resize(std::max({codeAside_.size(), old.codeSize, layout.codeSize}), 0x00);
  dataAside_.resize(std::max({dataAside_.size(), old.dataSize, layout.dataSize}), 0x00);
  for (std::size_t i = 0; i < old.codeSize; ++i) codeAside_[i] = Get(i);
  for (std::size_t i = 0; i < old.dataSize; ++i) dataAside_[i] = Get(old.DataOffset() + i);
  if (beyond == Beyond::Clear) {
    std::fill(codeAside_.begin() + std::min(old.codeSize, layout.codeSize), codeAside_.end(), 0x00);
    std::fill(dataAside_.begin() + std::min(old.dataSize, layout.dataSize), dataAside_.end(), 0x00);
  }
  if (layout.Size() > Capacity()) {
    rooms_.push_back(std::make_unique<Room>(layout.Size()));
    room_.store(rooms_.back().get(), std::memory_order_release);
  }
  // Cleared without a word: the announcement after the whole change covers it.
  const Room* room = room_.load(std::memory_order_acquire);
  for (std::size_t i = 0; i < room->size; ++i)
    room->bytes[i].store(0x00, std::memory_order_relaxed);
  layout_.store(Pack(layout));
  for (std::size_t i = 0; i < layout.codeSize; ++i) Set(i, codeAside_[i]);
  for (std::size_t i = 0; i < layout.dataSize; ++i) Set(layout.DataOffset() + i, dataAside_[i]);
  // The new size is a change even where no byte was kept.
  changes_.Announce();
}

bool ImageBuffer::HoldsBytesAside() const {
  const ImageLayout layout = Layout();
  const auto anySet = [](const std::vector<std::uint8_t>& bytes, std::size_t from) {
    return from < bytes.size() &&
           std::any_of(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(),
                       [](std::uint8_t b) { return b != 0x00; });
  };
  return anySet(codeAside_, layout.codeSize) || anySet(dataAside_, layout.dataSize);
}

void ImageBuffer::FillAll(std::uint8_t value) {
  const std::size_t size = Size();
  for (std::size_t i = 0; i < size; ++i) Set(i, value);
}

std::vector<std::uint8_t> ImageBuffer::Contents() const {
  std::vector<std::uint8_t> out(Size());
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = Get(i);
  return out;
}

ImageBuffer::Bytes ImageBuffer::Snapshot() const {
  const std::size_t dataOffset = DataOffset();
  Bytes out{};
  for (std::size_t i = 0; i < kCodeSize; ++i) out[i] = Get(i);
  for (std::size_t i = 0; i < kDataSize; ++i) out[kDataOffset + i] = Get(dataOffset + i);
  return out;
}

void ImageBuffer::Assign(const Bytes& in) {
  const std::size_t dataOffset = DataOffset();
  for (std::size_t i = 0; i < kCodeSize; ++i) Set(i, in[i]);
  for (std::size_t i = 0; i < kDataSize; ++i) Set(dataOffset + i, in[kDataOffset + i]);
}

}  // namespace torvane
