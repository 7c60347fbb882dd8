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
  SimulatedPort simPort{chip, [this] { return driver; }};
  RecordingPort port{clock, &simPort};
};

// The whole link on virtual time: a simulated chip behind a recorded port,
// the protocol, the operations and a job context.
struct SimulatedRig : RigOn<SimulatedFront> {
  explicit SimulatedRig(bool driverCable = false) : RigOn(driverCable) {
    // As the application does: the chip checks normal programming's fixed
    // waits unless the link runs at the fast timing.
    chip.FollowProgramSpeed([this] { return link.FastBitsOn(); });
  }
};

}  // namespace torvane::testing
