// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target for the binary form of Load. The first byte picks the
// check boxes, the image's layout and its earlier contents; the rest is the
// file.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "core/ChipModel.h"
#include "image/ImageFiles.h"

namespace {

using torvane::ImageBuffer;

// The byte the file puts at an image index, or fill where it puts none.
std::uint8_t Expected(std::size_t index, const std::uint8_t* file, std::size_t size,
                      torvane::AreaChoice areas, std::uint8_t fill, torvane::ImageLayout layout) {
  std::size_t from = 0;
  if (index < layout.DataOffset()) {
    if (!areas.code) return fill;
    from = index;
  } else {
    if (!areas.data) return fill;
    from = (areas.code ? layout.codeSize : 0) + (index - layout.DataOffset());
  }
  return from < size ? file[from] : fill;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const torvane::AreaChoice areas{(data[0] & 1) != 0, (data[0] & 2) != 0};
  const std::uint8_t fill = static_cast<std::uint8_t>((data[0] >> 2) & 0x1F);
  const torvane::ImageLayout layout =
      (data[0] & 0x80) != 0 ? torvane::ChipModelFor(torvane::ChipId::At89s8252).WholeLayout()
                            : torvane::kLimitedLayout;
  const std::uint8_t* file = data + 1;
  const std::size_t fileSize = size - 1;

  // On the heap and exactly the largest layout's size: AddressSanitizer
  // reports any byte stored beside it, and the bytes past a smaller layout
  // must keep the 0x00 the image starts with.
  auto image = std::make_unique<ImageBuffer>();
  image->SetLayout(layout);
  image->FillAll(fill);
  torvane::LoadBinaryImage({file, fileSize}, areas, *image);

  for (std::size_t i = 0; i < layout.Size(); ++i)
    if (image->Get(i) != Expected(i, file, fileSize, areas, fill, layout)) std::abort();
  for (std::size_t i = layout.Size(); i < image->Capacity(); ++i)
    if (image->Get(i) != 0x00) std::abort();
  return 0;
}
