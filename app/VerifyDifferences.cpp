// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/VerifyDifferences.h"

#include <cstdio>

namespace torvane {

std::string FirstDifferenceText(const char* name, const ImageBuffer& chip,
                                const ImageBuffer& expected, const ImageCoverage& coverage,
                                std::size_t offset, std::size_t count) {
  std::size_t differ = 0, first = 0;
  for (std::size_t a = 0; a < count; ++a) {
    if (coverage.Covers(offset + a) && chip.Get(offset + a) != expected.Get(offset + a)) {
      if (differ++ == 0) first = a;
    }
  }
  if (differ == 0) return "";
  char text[160];
  std::snprintf(
      text, sizeof text,
      "Verify: %s differs at address %zu (0x%04zX): chip 0x%02X, file 0x%02X; %zu byte%s differ.",
      name, first, first, chip.Get(offset + first), expected.Get(offset + first), differ,
      differ == 1 ? "" : "s");
  return text;
}

}  // namespace torvane
