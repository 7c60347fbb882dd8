// SPDX-License-Identifier: GPL-2.0-or-later
#include "port/gpio/GpioChipNode.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "port/gpio/GpioErrors.h"

namespace torvane {
namespace {

// The node libgpiod's lookup opens for a name that is no chip number.
std::string NodeOfName(const std::string& chip) {
  return chip.rfind("/dev/", 0) == 0 ? chip : "/dev/" + chip;
}

// A character device whose driver class in sysfs is "gpio".
bool IsGpioCharacterDevice(const struct stat& st) {
  if (!S_ISCHR(st.st_mode)) return false;
  const std::string link = "/sys/dev/char/" + std::to_string(major(st.st_rdev)) + ":" +
                           std::to_string(minor(st.st_rdev)) + "/subsystem";
  char target[PATH_MAX];
  const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return false;
  const std::string subsystem(target, static_cast<std::size_t>(n));
  return subsystem.size() >= 5 && subsystem.compare(subsystem.size() - 5, 5, "/gpio") == 0;
}

}  // namespace

bool IsRefusedAsNoGpioChip(const std::string& chip, std::string& error) {
  if (chip.empty() || chip.find_first_not_of("0123456789") == std::string::npos) return false;
  struct stat st {};
  if (stat(NodeOfName(chip).c_str(), &st) != 0) return false;
  if (IsGpioCharacterDevice(st)) return false;
  error = GpioOpenError(chip, ENOTTY);
  return true;
}

}  // namespace torvane
