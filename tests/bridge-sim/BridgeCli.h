// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>

#include "tests/support/BridgeSimProcess.h"

namespace torvane::testing {

// A shell command that runs this build's torvane-cli in the simulator's
// folder on its bridge, with options.
inline std::string CliOnBridge(const BridgeSimProcess& sim, const std::string& options) {
  return "cd '" + sim.Folder() + "' && '" TORVANE_CLI "' --access bridge --bridge " + sim.Port() +
         " " + options;
}

}  // namespace torvane::testing
