#pragma once

#include <atomic>

#include "core/Settings.h"
#include "image/ImageBuffer.h"
#include "link/ChipOperations.h"
#include "link/ChipProtocol.h"
#include "link/Jobs.h"
#include "link/PortLink.h"
#include "link/VirtualClock.h"
#include "sim/SimulatedChip.h"
#include "tests/support/RecordingInterface.h"
#include "tests/support/RecordingPort.h"

namespace torvane::testing {

// The whole link on virtual time: a simulated chip behind a recorded port,
// the protocol, the operations and a job context.
struct SimulatedRig {
  explicit SimulatedRig(bool driverCable = false) : driver(driverCable) {
    link.ConnectionMode = driverCable ? 0 : 1;
    Record.Assign(Settings::kDefaults);
    // As the application does: the chip checks normal programming's fixed
    // waits unless the link runs at the fast timing.
    chip.FollowProgramSpeed([this] { return link.FastBitsOn(); });
  }

  bool driver;
  VirtualClock clock;
  SimulatedChip chip{clock};
  SimulatedPort simPort{chip, [this] { return driver; }};
  RecordingPort port{clock, &simPort};
  PortLink link{port, clock};
  RecordingInterface ui;
  StatusText status;
  ChipProtocol protocol{link, ui, status};
  ImageBuffer image;
  ChipOperations ops{protocol, image};
  Settings Record;
  std::atomic<bool> BusyFlag{false};
  std::atomic<std::uint8_t> HexViewRunning{0};
  JobContext job{ops, Record, BusyFlag, HexViewRunning};

  void Faults(const SimFaults& f) { chip.SetFaults(f); }
  // Runs a job on this thread, as the worker would, with BusyFlag set.
  void Run(void (*routine)(JobContext&)) {
    BusyFlag = true;
    routine(job);
  }
};

}  // namespace torvane::testing
