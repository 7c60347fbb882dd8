#include "image/ImageBuffer.h"

namespace torvane {

void ImageBuffer::FillAll(std::uint8_t value) {
  for (auto& b : bytes_) b.store(value, std::memory_order_relaxed);
}

ImageBuffer::Bytes ImageBuffer::Snapshot() const {
  Bytes out{};
  for (std::size_t i = 0; i < kSize; ++i) out[i] = Get(i);
  return out;
}

void ImageBuffer::Assign(const Bytes& in) {
  for (std::size_t i = 0; i < kSize; ++i) Set(i, in[i]);
}

}  // namespace torvane
