// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <string>

namespace torvane::testing {

// The memory devices a test may want, as (major, minor).
struct DeviceNumber {
  unsigned major, minor;
};
inline constexpr DeviceNumber kNullDevice{1, 3};
inline constexpr DeviceNumber kFullDevice{1, 7};

// Makes a character device node of its own at path (in the test's folder),
// so that no test touches the system's nodes: a fault that replaced the
// node would then only replace the test's. Only root may; false otherwise,
// and the test skips the device case.
inline bool MakeDeviceNode(const std::string& path, DeviceNumber device) {
  return mknod(path.c_str(), S_IFCHR | 0666, makedev(device.major, device.minor)) == 0;
}

}  // namespace torvane::testing
