// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/BridgeMemoryFile.h"

#include <fstream>

#include "core/AtomicFile.h"

namespace torvane {

namespace {
// Keeps a single serial number behind a key in a small text file.
constexpr std::string_view kSerialKey = "serial=";
}  // namespace

std::string LoadRememberedBridge(const std::string& path) {
  std::ifstream in(path);
  // The first line that starts with the key wins. A file that did not open gives no lines, so the
  // result is empty.
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(kSerialKey)) return line.substr(kSerialKey.size());
  return {};
}

bool RememberBridge(const std::string& path, const std::string& serialNumber, std::string& error) {
  return WriteFileAtomically(path, std::string(kSerialKey) + serialNumber + "\n", 0660, error);
}

}  // namespace torvane
