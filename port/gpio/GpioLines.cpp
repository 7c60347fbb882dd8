// SPDX-License-Identifier: GPL-2.0-or-later
#include "port/gpio/GpioLines.h"

#include <cstdlib>
#include <set>

namespace torvane {
namespace {

// A decimal offset: digits only, no sign, within what the kernel takes.
bool ParseOffset(const std::string& text, unsigned& offset) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  offset = static_cast<unsigned>(std::strtoul(text.c_str(), nullptr, 10));
  return true;
}

}  // namespace

bool ParseGpioLines(const std::string& text, GpioLines& lines, std::string& error) {
  const std::string form = "give CHIP:MOSI,SCK,RST,MISO, for example gpiochip0:10,11,25,9";
  // The last colon: a chip path may hold one itself.
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) {
    error = form;
    return false;
  }
  GpioLines parsed;
  parsed.chip = text.substr(0, colon);
  unsigned* const fields[] = {&parsed.mosi, &parsed.sck, &parsed.rst, &parsed.miso};
  std::size_t start = colon + 1;
  for (std::size_t i = 0; i < 4; ++i) {
    const auto comma = text.find(',', start);
    const bool last = i == 3;
    if (last != (comma == std::string::npos)) {
      error = "four line offsets are needed: " + form;
      return false;
    }
    const std::string field = text.substr(start, last ? std::string::npos : comma - start);
    if (!ParseOffset(field, *fields[i])) {
      error = "'" + field + "' is not a line offset: " + form;
      return false;
    }
    start = comma + 1;
  }
  if (std::set<unsigned>{parsed.mosi, parsed.sck, parsed.rst, parsed.miso}.size() != 4) {
    error = "MOSI, SCK, RST and MISO need four different lines";
    return false;
  }
  lines = parsed;
  return true;
}

std::string DescribeGpioLines(const GpioLines& lines) {
  return "GPIO cable on " + lines.chip + ": MOSI " + std::to_string(lines.mosi) + ", SCK " +
         std::to_string(lines.sck) + ", RST " + std::to_string(lines.rst) + ", MISO " +
         std::to_string(lines.miso);
}

}  // namespace torvane
