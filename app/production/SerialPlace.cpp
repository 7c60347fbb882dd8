// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/production/SerialPlace.h"

#include <array>
#include <charconv>
#include <cstdio>

namespace torvane {
namespace {

constexpr std::array kFormats = {
    SerialFormatRow{SerialFormat::Le, "le"},
    SerialFormatRow{SerialFormat::Be, "be"},
    SerialFormatRow{SerialFormat::Bcd, "bcd"},
    SerialFormatRow{SerialFormat::Ascii, "ascii"},
};

bool ParseAddress(std::string_view text, std::uint32_t& value) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

std::string Hex4(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

unsigned DecimalDigits(std::uint64_t number) {
  unsigned digits = 1;
  while (number >= 10) {
    number /= 10;
    ++digits;
  }
  return digits;
}

}  // namespace

std::span<const SerialFormatRow> SerialFormats() {
  return kFormats;
}

std::string_view SerialFormatName(SerialFormat format) {
  for (const SerialFormatRow& row : kFormats)
    if (row.format == format) return row.name;
  return {};
}

bool ParseSerialPlace(std::string_view text, SerialPlace& place, std::string& error) {
  SerialPlace parsed;
  if (text.starts_with("data:")) {
    parsed.memory = Memory::Data;
    text.remove_prefix(5);
  }
  std::array<std::string_view, 3> parts{};
  std::size_t count = 0;
  while (count < parts.size()) {
    const std::size_t colon = text.find(':');
    parts[count++] = text.substr(0, colon);
    if (colon == std::string_view::npos) {
      text = {};
      break;
    }
    text.remove_prefix(colon + 1);
  }
  if (!text.empty() || !ParseAddress(parts[0], parsed.address)) {
    error = "give the place as ADDR[:LEN[:FORMAT]] or data:ADDR[:LEN[:FORMAT]], ADDR as 0x1FF0";
    return false;
  }
  if (count > 1) {
    std::uint32_t length = 0;
    if (!ParseAddress(parts[1], length) || length < 1 || length > 8) {
      error = "the length is 1 to 8 bytes";
      return false;
    }
    parsed.length = length;
  }
  if (count > 2) {
    bool known = false;
    for (const SerialFormatRow& row : kFormats)
      if (row.name == parts[2]) {
        parsed.format = row.format;
        known = true;
      }
    if (!known) {
      error = "the format is le, be, bcd or ascii";
      return false;
    }
  }
  place = parsed;
  return true;
}

std::string SerialPlaceText(const SerialPlace& place) {
  const std::string prefix = place.memory == Memory::Data ? "data:" : "";
  return prefix + Hex4(place.address) + "\u2013" + Hex4(place.address + place.length - 1);
}

bool SerialBytes(const SerialPlace& place, std::uint64_t number, std::vector<std::uint8_t>& bytes,
                 std::string& error) {
  const unsigned n = place.length;
  const std::string refused = "The serial number " + std::to_string(number) + " does not fit ";
  bytes.assign(n, 0);
  switch (place.format) {
    case SerialFormat::Le:
    case SerialFormat::Be:
      if (n < 8 && number >> (8 * n) != 0) {
        error = refused + std::to_string(n) + (n == 1 ? " byte." : " bytes.");
        return false;
      }
      for (unsigned i = 0; i < n; ++i) {
        const auto byte = static_cast<std::uint8_t>(number >> (8 * i));
        bytes[place.format == SerialFormat::Le ? i : n - 1 - i] = byte;
      }
      return true;
    case SerialFormat::Bcd:
      if (DecimalDigits(number) > 2 * n) {
        error = refused + std::to_string(2 * n) + " BCD digits.";
        return false;
      }
      for (unsigned i = 0; i < n; ++i) {
        const unsigned low = number % 10, high = number / 10 % 10;
        number /= 100;
        bytes[n - 1 - i] = static_cast<std::uint8_t>(high << 4 | low);
      }
      return true;
    case SerialFormat::Ascii:
      if (DecimalDigits(number) > n) {
        error = refused + std::to_string(n) + " ASCII digits.";
        return false;
      }
      for (unsigned i = 0; i < n; ++i) {
        bytes[n - 1 - i] = static_cast<std::uint8_t>('0' + number % 10);
        number /= 10;
      }
      return true;
  }
  return false;
}

bool SerialImageOffset(const SerialPlace& place, const ImageLayout& layout, std::size_t& offset,
                       std::string& error) {
  const bool code = place.memory == Memory::Code;
  const std::size_t size = code ? layout.codeSize : layout.dataSize;
  if (std::size_t{place.address} + place.length > size) {
    error = "The serial number's place " + SerialPlaceText(place) + " is outside the " +
            (code ? "code flash" : "data EEPROM") + " (" + std::to_string(size) + " bytes).";
    return false;
  }
  offset = (code ? 0 : layout.DataOffset()) + place.address;
  return true;
}

}  // namespace torvane
