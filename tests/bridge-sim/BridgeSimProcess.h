// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/BridgeSimProcess.h"

namespace torvane::testing {

// The simulator of this build with args, as the bridge tests start it.
struct BridgeSim : BridgeSimProcess {
  explicit BridgeSim(std::vector<std::string> args)
      : BridgeSimProcess(TORVANE_BRIDGE_SIM, std::move(args)) {}
};

struct Event {
  std::int64_t tick;
  bool write;
  unsigned value;  // the lines (MOSI 1, RST 2, SCK 4) or the MISO level
};

// The pin log of torvane-bridge-sim --sim-pins: ticks are the board's cycles.
inline std::vector<Event> PinEvents(const std::string& path) {
  std::vector<Event> events;
  std::ifstream in(path);
  long long cycle;
  char kind;
  unsigned value;
  while (in >> cycle >> kind >> value) events.push_back({cycle, kind == 'W', value});
  return events;
}

}  // namespace torvane::testing
