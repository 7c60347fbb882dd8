// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace torvane {

// A text put together while compiling, in room of its own: std::string is
// not usable in constant expressions with every compiler the program is
// built with (clang 14 over libstdc++ 12 refuses it). A text that outgrows
// the room fails the build. It turns into a std::string where one is wanted.
class FixedText {
 public:
  static constexpr std::size_t kRoom = 1024;

  constexpr FixedText() = default;
  constexpr FixedText(std::string_view text) { *this += text; }
  constexpr FixedText(const char* text) : FixedText(std::string_view(text)) {}

  constexpr FixedText& operator+=(std::string_view text) {
    for (const char c : text) Push(c);
    return *this;
  }
  constexpr FixedText& operator+=(const FixedText& text) { return *this += text.View(); }
  constexpr FixedText& operator+=(const char* text) { return *this += std::string_view(text); }

  constexpr std::size_t size() const { return size_; }
  constexpr char operator[](std::size_t i) const { return chars_[i]; }
  constexpr std::string_view View() const { return {chars_.data(), size_}; }
  std::string Str() const { return std::string(View()); }
  operator std::string() const { return Str(); }

  friend constexpr FixedText operator+(FixedText a, std::string_view b) { return a += b; }
  friend constexpr FixedText operator+(FixedText a, const char* b) { return a += b; }
  friend constexpr FixedText operator+(FixedText a, const FixedText& b) { return a += b; }
  friend constexpr FixedText operator+(std::string_view a, const FixedText& b) {
    return FixedText(a) += b;
  }
  friend constexpr FixedText operator+(const char* a, const FixedText& b) {
    return FixedText(a) += b;
  }

 private:
  constexpr void Push(char c) {
    // Reached while compiling, this is not a constant expression: the build
    // stops here rather than cut the text.
    if (size_ == kRoom) throw "FixedText: the text is longer than its room";
    chars_[size_++] = c;
  }

  std::array<char, kRoom> chars_{};
  std::size_t size_ = 0;
};

// A text that make, a function without captures, builds from tables while
// compiling, kept for the program's run: BuiltText<make>::kView, or kCString
// where a C string is wanted (it ends in a 0 byte).
template <auto make>
struct BuiltText {
  static constexpr std::size_t kSize = make().size();
  static constexpr std::array<char, kSize + 1> kChars = [] {
    std::array<char, kSize + 1> chars{};
    const FixedText text = make();
    for (std::size_t i = 0; i < kSize; ++i) chars[i] = text[i];
    return chars;
  }();
  static constexpr std::string_view kView{kChars.data(), kSize};
  static constexpr const char* kCString = kChars.data();
};

// n in decimal, for texts built while compiling.
constexpr FixedText DecimalText(std::size_t n) {
  std::array<char, 20> digits{};
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  FixedText text;
  while (count > 0) text += std::string_view(&digits[--count], 1);
  return text;
}

}  // namespace torvane
