// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target for the HEX reader. The first byte picks the limit, the
// image's layout and its earlier contents and is read as part of the file as
// well, so the plain HEX files in corpus/hex serve as seeds; a leading ':'
// picks the limit Load uses in the limited layout. The strict check of a
// programming command reads each input too.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/ChipModel.h"
#include "image/HexFormat.h"
#include "image/StrictHex.h"

namespace {

using torvane::ImageBuffer;

constexpr unsigned kLimits[] = {2048, 0, 1, 2040, 2047, 2112, 0x2100, 0xFFFFFFFFu};
constexpr std::uint8_t kFills[] = {0x00, 0xFF, 0x5A, 0x3A};
constexpr const char* kUntouched = "untouched";

bool IsReaderError(const std::string& text) {
  return text == torvane::kInvalidAddressText || text == torvane::kInvalidChecksumText ||
         text == torvane::kInvalidRecordText;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned pick = data[0] ^ ':';
  const unsigned limit = kLimits[pick % 8];
  const std::uint8_t fill = kFills[(pick / 8) % 4];
  const bool fullChip = (pick / 32) % 2 != 0;

  // On the heap and exactly the largest layout's size: AddressSanitizer
  // reports any byte stored beside it, and the bytes past a smaller layout
  // must keep the 0x00 the image starts with.
  auto image = std::make_unique<ImageBuffer>();
  image->SetLayout(fullChip ? torvane::ChipModelFor(torvane::ChipId::At89s8252).WholeLayout()
                            : torvane::kLimitedLayout);
  image->FillAll(fill);
  torvane::StatusText status;
  status.Set(kUntouched);

  const bool ok = torvane::ReadHexFile({data, size}, *image, limit, status);
  // The check a programming command adds reads the same bytes.
  const std::string problem = torvane::StrictHexProblem({data, size});
  if (!problem.empty() && problem.find("line") == std::string::npos &&
      problem != torvane::kNoEndRecordText)
    std::abort();

  const std::string text = status.Get();
  if (ok ? text != kUntouched : !IsReaderError(text)) std::abort();
  // With the limit 0 no record may reach the code flash.
  if (limit == 0)
    for (std::size_t i = 0; i < ImageBuffer::kCodeSize; ++i)
      if (image->Get(i) != fill) std::abort();
  for (std::size_t i = image->Size(); i < image->Capacity(); ++i)
    if (image->Get(i) != 0x00) std::abort();
  return 0;
}
