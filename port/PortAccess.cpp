// SPDX-License-Identifier: GPL-2.0-or-later
#include "port/PortAccess.h"

#include <cstdio>

namespace torvane {

int PortIndexOfBase(std::uint16_t base) {
  for (int i = 0; i < 3; ++i)
    if (kPortBases[i] == base) return i;
  return -1;
}

std::string PortName(std::uint16_t base) {
  const int index = PortIndexOfBase(base);
  if (index >= 0) return "LPT " + std::to_string(index + 1);
  char text[16];
  std::snprintf(text, sizeof text, "0x%03X", base);
  return text;
}

std::string ParportDevice(std::uint16_t base) {
  const int index = PortIndexOfBase(base);
  return "/dev/parport" + std::to_string(index < 0 ? 0 : index);
}

}  // namespace torvane
