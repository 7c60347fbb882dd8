// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>

#include "shell/MakerAddresses.h"

namespace torvane {

// A link the about box paints itself, in client pixels. The underline runs
// from lineLeft up to, not including, lineEnd; the hot area's bounds are
// exclusive, so its edges still show the arrow.
struct AboutLink {
  int textX, textY;
  int lineLeft, lineEnd, lineY;
  int hotLeft, hotTop, hotRight, hotBottom;

  bool Contains(int x, int y) const {
    return hotLeft < x && x < hotRight && hotTop < y && y < hotBottom;
  }
};

inline constexpr AboutLink kEmailLink{105, 210, 105, 260, 230, 105, 210, 258, 230};
inline constexpr AboutLink kWebLink{85, 261, 85, 284, 281, 85, 261, 282, 281};
// The cell height of the links' font.
inline constexpr int kLinkFontHeight = 21;

inline std::string EmailLinkText() {
  return kMakerEmail;
}
inline std::string EmailLinkTarget() {
  return std::string("mailto:") + kMakerEmail;
}
inline std::string WebLinkText() {
  return kMakerWeb;
}
inline std::string WebLinkTarget() {
  return std::string(kMakerWeb) + "/";
}

}  // namespace torvane
