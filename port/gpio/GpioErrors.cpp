// SPDX-License-Identifier: GPL-2.0-or-later
#include "port/gpio/GpioErrors.h"

#include <cerrno>
#include <cstring>

namespace torvane {
namespace {

// The device node a chip name stands for, for the permission advice.
std::string NodeOf(const std::string& chip) {
  if (!chip.empty() && chip[0] == '/') return chip;
  if (!chip.empty() && chip.find_first_not_of("0123456789") == std::string::npos)
    return "/dev/gpiochip" + chip;
  return "/dev/" + chip;
}

}  // namespace

std::string GpioOpenError(const std::string& chip, int err) {
  switch (err) {
    case ENOENT:
    case ENXIO:
      return "No GPIO chip " + chip + ": `gpiodetect` lists the chips";
    case ENOTTY:
    case ENODEV:
      return chip + " is not a GPIO chip: `gpiodetect` lists the chips";
    case EACCES:
    case EPERM:
      return "No permission to use " + chip + ": join the group of " + NodeOf(chip) +
             " (often gpio) or add a udev rule";
    default:
      return "Cannot open GPIO chip " + chip + ": " + std::strerror(err);
  }
}

std::string GpioNoSuchLineError(const std::string& chip, unsigned offset, unsigned lineCount) {
  const std::string range =
      lineCount == 0 ? "it has no lines" : "its lines are 0 to " + std::to_string(lineCount - 1);
  return chip + " has no line " + std::to_string(offset) + " (" + range + "): `gpioinfo " + chip +
         "` lists them";
}

std::string GpioLineBusyError(const std::string& chip, unsigned offset,
                              const std::string& consumer) {
  const std::string line = "line " + std::to_string(offset) + " of " + chip;
  if (consumer.empty())
    return line + " is in use: stop the program or driver that holds it or pick other lines";
  return line + " is used by " + consumer + ": disable that driver or pick other lines";
}

std::string GpioRequestError(const std::string& chip, unsigned offset, int err) {
  return "Cannot use line " + std::to_string(offset) + " of " + chip + ": " + std::strerror(err);
}

}  // namespace torvane
