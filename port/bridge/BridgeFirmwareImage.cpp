// SPDX-License-Identifier: GPL-2.0-or-later
#include "port/bridge/BridgeFirmwareImage.h"

#include <system_error>

namespace torvane {

std::string BridgeFirmwareImagePath(const std::filesystem::path& program,
                                    const std::string& installed) {
  // An installed program sits in PREFIX/bin; a built one in build/shell or
  // build/cli, beside build/firmware.
  const std::filesystem::path above = program.parent_path().parent_path();
  for (const std::filesystem::path& image : {above / "share" / "torvane" / kBridgeFirmwareFile,
                                             above / "firmware" / kBridgeFirmwareFile}) {
    std::error_code error;
    if (std::filesystem::is_regular_file(image, error)) return image.lexically_normal().string();
  }
  return installed;
}

std::string BridgeFirmwareImagePath() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::string installed = TORVANE_BRIDGE_FIRMWARE_INSTALLED;
  return error ? installed : BridgeFirmwareImagePath(self, installed);
}

}  // namespace torvane
