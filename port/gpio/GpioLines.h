// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>

namespace torvane {

// Where the cable sits on a GPIO chip: the chip (name such as "gpiochip0", a
// path, a number or a label) and the line offsets of the four signals.
struct GpioLines {
  std::string chip;
  unsigned mosi = 0;
  unsigned sck = 0;
  unsigned rst = 0;
  unsigned miso = 0;
};

// Reads "CHIP:MOSI,SCK,RST,MISO", for example "gpiochip0:10,11,25,9". False
// with a reason for anything else, also when two of the offsets are the same.
bool ParseGpioLines(const std::string& text, GpioLines& lines, std::string& error);

// "GPIO cable on gpiochip0: MOSI 10, SCK 11, RST 25, MISO 9".
std::string DescribeGpioLines(const GpioLines& lines);

}  // namespace torvane
