// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>

namespace torvane {

// Replaces path with content, or leaves it as it was. Only a regular file
// (or no file) is replaced: the bytes go to a temporary file beside it, are
// flushed to disk and renamed over it. A symbolic link leads to the file that
// gets them; a file with other hard links is written in place so that its
// other names see the new bytes, once the new bytes were written whole
// beside it and the space they need is reserved (a full disk keeps the old
// bytes). Devices, FIFOs, sockets, folders, dangling
// links and read-only files are refused. A new file gets mode newMode less
// the file-creation mask; an existing one keeps its mode, and its owner and
// group as far as the process may set them. error names the reason on
// failure; createFailed tells whether nothing could be written at all.
bool WriteFileAtomically(const std::string& path, const std::string& content, unsigned newMode,
                         std::string& error, bool* createFailed = nullptr);

}  // namespace torvane
