// SPDX-License-Identifier: GPL-2.0-or-later
#include "image/ImageBuffer.h"

#include <algorithm>

namespace torvane {

void ImageBuffer::SetLayout(ImageLayout layout) {
  const ImageLayout old = Layout();
  if (old == layout || layout.Size() > kCapacity || layout.codeSize > 0xFFFF) return;
  const std::size_t code = std::min(old.codeSize, layout.codeSize);
  const std::size_t data = std::min(old.dataSize, layout.dataSize);
  std::vector<std::uint8_t> kept(code + data);
  for (std::size_t i = 0; i < code; ++i) kept[i] = Get(i);
  for (std::size_t i = 0; i < data; ++i) kept[code + i] = Get(old.DataOffset() + i);
  for (auto& b : bytes_) b.store(0x00, std::memory_order_relaxed);
  layout_.store(static_cast<std::uint32_t>((layout.codeSize << 16) | layout.dataSize));
  for (std::size_t i = 0; i < code; ++i) Set(i, kept[i]);
  for (std::size_t i = 0; i < data; ++i) Set(layout.DataOffset() + i, kept[code + i]);
  // The new size is a change even where no byte was kept.
  changes_.Announce();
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
