// SPDX-License-Identifier: GPL-2.0-or-later
#include "image/HexFormat.h"

#include <algorithm>

namespace torvane {
namespace {

constexpr std::size_t kRecordBytes = 16;

void AppendByte(std::string& out, unsigned value) {
  out += NibbleToHexDigit(value >> 4);
  out += NibbleToHexDigit(value);
}

}  // namespace

bool HexPairToByte(char high, char low, std::uint8_t& out) {
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  const int h = digit(high);
  const int l = digit(low);
  if (h < 0 || l < 0) return false;
  out = static_cast<std::uint8_t>(h * 16 + l);
  return true;
}

char NibbleToHexDigit(unsigned value) {
  return "0123456789ABCDEF"[value & 0x0F];
}

void WriteHexDataRecords(std::string& out, const std::uint8_t* block, std::size_t count,
                         unsigned base) {
  for (std::size_t offset = 0; offset < count; offset += kRecordBytes) {
    const std::size_t n = std::min(kRecordBytes, count - offset);
    const unsigned address = static_cast<unsigned>(base + offset) & 0xFFFF;
    unsigned sum = static_cast<unsigned>(n) + (address >> 8) + (address & 0xFF);
    out += ':';
    AppendByte(out, static_cast<unsigned>(n));
    AppendByte(out, address >> 8);
    AppendByte(out, address & 0xFF);
    AppendByte(out, 0x00);
    for (std::size_t i = 0; i < n; ++i) {
      AppendByte(out, block[offset + i]);
      sum += block[offset + i];
    }
    AppendByte(out, (0x100 - (sum & 0xFF)) & 0xFF);
    out += "\r\n";
  }
}

void WriteHexEndRecord(std::string& out) {
  out += ":00000001FF\r\n";
}

}  // namespace torvane
