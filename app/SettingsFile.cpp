#include "app/SettingsFile.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "core/AtomicFile.h"
#include "link/PortAccess.h"

namespace torvane {

Settings::Bytes SettingsFromContent(std::span<const std::uint8_t> content, std::uint8_t spare) {
  Settings::Bytes bytes = Settings::kDefaults;
  bytes[Settings::SpareByte] = spare;
  for (std::size_t i = 0; i < content.size() && i < Settings::kSize; ++i) bytes[i] = content[i];
  return bytes;
}

Settings::Bytes LoadSettingsFile(const std::string& path, std::uint8_t spare) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return SettingsFromContent({}, spare);
  std::vector<std::uint8_t> head(Settings::kSize);
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  return SettingsFromContent(head, spare);
}

bool SaveSettingsFile(const std::string& path, const Settings::Bytes& bytes, std::string& error) {
  const std::string content(bytes.begin(), bytes.end());
  return WriteFileAtomically(path, content, 0660, error);
}

std::uint16_t PortBaseForIndex(std::uint8_t index) {
  return index < 3 ? kPortBases[index] : kPortBases[0];
}

}  // namespace torvane
