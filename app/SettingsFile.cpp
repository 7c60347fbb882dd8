// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/SettingsFile.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/AtomicFile.h"
#include "core/InputFile.h"
#include "port/PortAccess.h"

namespace torvane {

Settings::Bytes SettingsFromContent(std::span<const std::uint8_t> content,
                                    std::uint8_t extensionBits) {
  Settings::Bytes bytes = Settings::kDefaults;
  bytes[Settings::ExtensionBits] = extensionBits;
  for (std::size_t i = 0; i < content.size() && i < Settings::kSize; ++i) bytes[i] = content[i];
  return bytes;
}

Settings::Bytes LoadSettingsFile(const std::string& path, std::uint8_t extensionBits) {
  // A FIFO or device of that name would block start-up or never end: like
  // an unreadable file, it leaves the defaults.
  int fd = -1;
  if (OpenRegularFileForReading(path, fd) != InputOpen::Opened)
    return SettingsFromContent({}, extensionBits);
  std::vector<std::uint8_t> head(Settings::kSize);
  std::size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = read(fd, head.data() + got, head.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  head.resize(got);
  return SettingsFromContent(head, extensionBits);
}

bool SaveSettingsFile(const std::string& path, const Settings::Bytes& bytes, std::string& error) {
  const std::string content(bytes.begin(), bytes.end());
  return WriteFileAtomically(path, content, 0660, error);
}

std::uint16_t PortBaseForIndex(std::uint8_t index) {
  return index < 3 ? kPortBases[index] : kPortBases[0];
}

}  // namespace torvane
