// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "clock/VirtualClock.h"
#include "sim/SimulatedChip.h"
#include "tests/support/JobRig.h"
#include "tests/support/RecordingPort.h"

namespace torvane::testing {

// A simulated chip behind a recorded port, on virtual time.
struct SimulatedFront {
  explicit SimulatedFront(bool driverCable) : driver(driverCable) {}
  PortAccess& LinkPort() { return port; }

  bool driver;
  VirtualClock clock;
  SimulatedChip chip{clock};
  SimulatedPort simPort{chip};
  RecordingPort port{clock, &simPort};
};

// The whole way to the chip on virtual time: a simulated chip behind a
// recorded port, the cable, the protocol, the operations and a job context.
// Each operation tells the simulated chip, through its claim, whether it
// keeps normal programming's fixed waits.
struct SimulatedRig : RigOn<SimulatedFront> {
  explicit SimulatedRig(bool driverCable = false) : RigOn(driverCable) {}
};

}  // namespace torvane::testing
