// SPDX-License-Identifier: GPL-2.0-or-later
#include "web/BridgeInstall.h"

#include <cstring>
#include <string>

#include "web/PageSession.h"

namespace torvane {

// The installer (the bootloader's client over a SerialLine) is not part of
// this build yet: the button says so rather than doing anything at all.
int InstallBridgeFirmware(PageSession& session) {
  session.Tell("Installing the bridge firmware is not available in this build (its image, " +
               std::to_string(std::strlen(kBridgeFirmwareHex)) +
               " characters of Intel HEX, is built in); install it with the program on Linux.");
  return kPageUsage;
}

}  // namespace torvane
