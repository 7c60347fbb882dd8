// SPDX-License-Identifier: GPL-2.0-or-later
#include "image/StrictHex.h"

#include <algorithm>
#include <string_view>

#include "image/HexFormat.h"

namespace torvane {
namespace {

constexpr std::uint8_t kEndRecordType = 0x01;

bool IsBlank(std::string_view line) {
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

std::string_view WithoutTrailingBlanks(std::string_view line) {
  const auto last = line.find_last_not_of(" \t\r");
  return last == std::string_view::npos ? std::string_view() : line.substr(0, last + 1);
}

// The byte at pair index i of a record line (after the colon), if both
// digits are there.
bool PairAt(std::string_view line, std::size_t i, std::uint8_t& out) {
  const std::size_t at = 1 + 2 * i;
  return at + 1 < line.size() && HexPairToByte(line[at], line[at + 1], out);
}

}  // namespace

std::string StrictHexProblem(std::span<const std::uint8_t> content) {
  const std::string_view text(reinterpret_cast<const char*>(content.data()), content.size());
  if (text.find(':') == std::string_view::npos) return "";
  std::size_t number = 0;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t newline = std::min(text.find('\n', start), text.size());
    const std::string_view line = WithoutTrailingBlanks(text.substr(start, newline - start));
    start = newline + 1;
    ++number;
    if (IsBlank(line)) continue;
    const std::string at = "line " + std::to_string(number);
    if (line.front() != ':')
      return at + " is not a record (a lost colon, or text between records); fix the file or " +
             "make it anew";
    std::uint8_t count = 0, type = 0;
    // A record cut short or with a bad digit is the reader's to report.
    if (!PairAt(line, 0, count) || !PairAt(line, 3, type)) continue;
    if (line.size() > 11u + 2u * count)
      return at + " holds text after its record; fix the file or make it anew";
    if (type == kEndRecordType) return "";
  }
  return kNoEndRecordText;
}

}  // namespace torvane
