// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

namespace torvane {

class PageSession;

// The bridge firmware this page carries, as its Intel HEX text (made from
// the build's torvane-bridge-atmega328p.hex).
extern const char kBridgeFirmwareHex[];

// "Install bridge firmware": puts the firmware on the board of the chosen
// port through its bootloader; returns an exit code as the jobs do.
int InstallBridgeFirmware(PageSession& session);

}  // namespace torvane
