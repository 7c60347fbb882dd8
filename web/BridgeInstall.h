// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "core/UserInterface.h"
#include "port/bridge/BridgeInstaller.h"

namespace torvane {

// The bridge firmware this page carries, as its Intel HEX text (made from
// the build's torvane-bridge-atmega328p.hex).
extern const char kBridgeFirmwareHex[];

// "Install bridge firmware": the carried firmware onto the board at the port
// the user chose, through the board's bootloader, its progress on ui.
InstallOutcome InstallCarriedFirmware(UserInterface& ui);

}  // namespace torvane
