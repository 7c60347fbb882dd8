// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target for the settings loader: any file content gives a record
// of the defaults with the file's first bytes laid over them, and the port
// index always leads to one of the three port bases.
#include <cstdint>
#include <cstdlib>

#include "app/SettingsFile.h"
#include "port/PortAccess.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using torvane::Settings;
  const Settings::Bytes record = torvane::SettingsFromContent({data, size});
  for (std::size_t i = 0; i < Settings::kSize; ++i) {
    const std::uint8_t expected = i < size ? data[i] : Settings::kDefaults[i];
    if (record[i] != expected) std::abort();
  }
  if (torvane::PortIndexOfBase(torvane::PortBaseForIndex(record[Settings::PortIndex])) < 0)
    std::abort();
  return 0;
}
