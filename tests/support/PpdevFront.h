// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <optional>

#include "clock/VirtualClock.h"
#include "port/ppdev/PpdevPort.h"
#include "sim/SimulatedChip.h"
#include "tests/support/FakePpdevKernel.h"
#include "tests/support/RecordingPort.h"

namespace torvane::testing {

// The cable on the real ppdev backend over a kernel that hands its calls to
// the simulated chip, on virtual time; the accesses are kept for the test.
struct PpdevFront {
  explicit PpdevFront(bool driverCable) : driver(driverCable) {}
  PortAccess& LinkPort() { return port; }

  bool driver;
  VirtualClock clock;
  SimulatedChip chip{clock};
  SimulatedPort simCable{chip};
  FakePpdevKernel kernel{simCable, driver};
  PpdevPort ppdev{std::nullopt, kernel};
  RecordingPort port{clock, &ppdev};
};

}  // namespace torvane::testing
