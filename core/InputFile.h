// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>

namespace torvane {

enum class InputOpen { Opened, Missing, NotRegular, Failed };

// Opens path for reading without blocking on a FIFO or a device: the open
// itself does not wait, anything but a regular file (a symbolic link to one
// is fine) is refused and closed again (a folder as Failed, with EISDIR),
// and the descriptor returned blocks as usual. fd is -1 unless the result is
// Opened; errno tells a failure.
InputOpen OpenRegularFileForReading(const std::string& path, int& fd);

}  // namespace torvane
