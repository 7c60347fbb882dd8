// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "core/StatusText.h"
#include "core/UserInterface.h"
#include "port/bridge/SerialPorts.h"

namespace torvane {

// The window's "Install bridge firmware…": the board at bridge (the one
// Uno or Nano plugged in for auto), a question before anything is written,
// then the install with its progress on the progress bar, and its outcome
// on the status bar (kept in status, which the window keeps after the job)
// or in an error box. True when the firmware runs.
bool InstallBridgeFirmware(SerialSystem& system, const std::string& bridge,
                           const std::vector<std::uint8_t>& image, Clock& clock, UserInterface& ui,
                           StatusText& status);

// The question, for the board at port.
std::string InstallBridgeQuestion(const std::string& port);

}  // namespace torvane
