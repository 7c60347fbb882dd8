// SPDX-License-Identifier: GPL-2.0-or-later
#include "port/bridge/BridgeFirmwareImage.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "port/bridge/AvrHexImage.h"
#include "port/bridge/BridgeInstaller.h"

namespace torvane {

// Finds the bridge firmware's hex file and reads it into bytes. The search goes two folders up
// from the program: /usr/bin/torvane gives /usr/share/torvane, build/cli/torvane gives
// build/firmware. The path set at build time is the last resort and is returned unchecked, so a
// missing file shows only when the loader opens it.
std::string BridgeFirmwareImagePath(const std::filesystem::path& program,
                                    const std::string& installed) {
  // An installed program sits in PREFIX/bin; a built one in build/shell or
  // build/cli, beside build/firmware.
  const std::filesystem::path above = program.parent_path().parent_path();
  for (const std::filesystem::path& image : {above / "share" / "torvane" / kBridgeFirmwareFile,
                                             above / "firmware" / kBridgeFirmwareFile}) {
    // With an error code, a candidate that cannot be examined counts as absent instead of
    // throwing.
    std::error_code error;
    if (std::filesystem::is_regular_file(image, error)) return image.lexically_normal().string();
  }
  return installed;
}

std::string BridgeFirmwareImagePath() {
  std::error_code error;
  // The link names the real executable, however the program was started.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::string installed = TORVANE_BRIDGE_FIRMWARE_INSTALLED;
  return error ? installed : BridgeFirmwareImagePath(self, installed);
}

bool LoadBridgeFirmwareImage(std::vector<std::uint8_t>& image, std::string& error) {
  const std::string path = BridgeFirmwareImagePath();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::string("This Torvane has no bridge firmware image (") + kBridgeFirmwareFile +
            " is neither beside the program in its build tree nor at " + path +
            "). Install the Debian package torvane, which carries it, or build Torvane with the "
            "packages gcc-avr and avr-libc installed.";
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::string why;
  // A file can parse and still hold no bytes; why is then empty, and the message supplies its own
  // reason.
  if (!ReadAvrHexImage(text.str(), kAvrApplicationSize, image, why) || image.empty()) {
    error = "The bridge firmware image " + path + " is damaged (" +
            (why.empty() ? std::string("it holds no bytes") : why) +
            "). Install the torvane package again, or rebuild Torvane.";
    return false;
  }
  return true;
}

}  // namespace torvane
