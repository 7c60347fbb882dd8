// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace torvane {

// A text that make, a function without captures, builds from tables while
// compiling, kept for the program's run: BuiltText<make>::kView, or kChars
// where a C string is wanted (it ends in a 0 byte).
template <auto make>
struct BuiltText {
  static constexpr std::size_t kSize = make().size();
  static constexpr std::array<char, kSize + 1> kChars = [] {
    std::array<char, kSize + 1> chars{};
    const std::string text = make();
    for (std::size_t i = 0; i < kSize; ++i) chars[i] = text[i];
    return chars;
  }();
  static constexpr std::string_view kView{kChars.data(), kSize};
  static constexpr const char* kCString = kChars.data();
};

// n in decimal, for texts built while compiling.
constexpr std::string DecimalText(std::size_t n) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + n % 10));
    n /= 10;
  } while (n != 0);
  return digits;
}

}  // namespace torvane
