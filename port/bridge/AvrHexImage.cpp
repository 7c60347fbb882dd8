// SPDX-License-Identifier: GPL-2.0-or-later
#include "port/bridge/AvrHexImage.h"

#include <sstream>

namespace torvane {
namespace {

int Nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

bool ReadAvrHexImage(const std::string& text, std::size_t limit, std::vector<std::uint8_t>& image,
                     std::string& error, std::size_t* lowest) {
  image.clear();
  if (lowest) *lowest = limit;
  std::istringstream in(text);
  std::string line;
  std::uint32_t base = 0;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::vector<std::uint8_t> bytes;
    bool good = line[0] == ':' && line.size() % 2 == 1;
    for (std::size_t i = 1; good && i + 1 < line.size(); i += 2) {
      const int high = Nibble(line[i]), low = Nibble(line[i + 1]);
      good = high >= 0 && low >= 0;
      bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    std::uint8_t sum = 0;
    for (std::uint8_t b : bytes) sum = static_cast<std::uint8_t>(sum + b);
    good = good && bytes.size() >= 5 && bytes.size() == bytes[0] + 5u && sum == 0;
    if (!good) {
      error = "line " + std::to_string(number) + " is no good Intel HEX record";
      return false;
    }
    const std::uint32_t address = base + (bytes[1] << 8 | bytes[2]);
    switch (bytes[3]) {
      case 0x00:
        if (address + bytes[0] > limit) {
          error = "line " + std::to_string(number) + " lies past the flash's end";
          return false;
        }
        if (image.size() < address + bytes[0]) image.resize(address + bytes[0], 0xFF);
        if (lowest && bytes[0] > 0 && address < *lowest) *lowest = address;
        std::copy(bytes.begin() + 4, bytes.end() - 1, image.begin() + address);
        break;
      case 0x01:
        return true;
      case 0x02:
        base = bytes[0] == 2 ? static_cast<std::uint32_t>(bytes[4] << 8 | bytes[5]) << 4 : base;
        break;
      case 0x04:
        base = bytes[0] == 2 ? static_cast<std::uint32_t>(bytes[4] << 8 | bytes[5]) << 16 : base;
        break;
      default:  // start addresses say nothing of the flash
        break;
    }
  }
  return true;
}

}  // namespace torvane
