#pragma once

#include <atomic>
#include <utility>

#include "app/Jobs.h"
#include "chip/ChipOperations.h"
#include "chip/ChipProtocol.h"
#include "chip/PortLink.h"
#include "core/Settings.h"
#include "image/ImageBuffer.h"
#include "tests/support/RecordingInterface.h"

namespace torvane::testing {

// What a rig can run: the menu's erase and protect, and the two jobs.
enum class ChipOp { Erase, Protect, ReadJob, WriteJob };

// Everything from the link up to a job context, on top of a front that
// brings the clock, the simulated chip and the port the link talks to
// (members driver, clock, chip and LinkPort()). The front is a base, so it
// exists before the link is built on it.
template <typename Front>
struct RigOn : Front {
  template <typename... Args>
  explicit RigOn(Args&&... args) : Front(std::forward<Args>(args)...) {
    link.ConnectionMode = this->driver ? 0 : 1;
    Record.Assign(Settings::kDefaults);
  }

  PortLink link{this->LinkPort(), this->clock};
  RecordingInterface ui;
  StatusText status;
  ChipProtocol protocol{link, ui, status};
  ImageBuffer image;
  ChipOperations ops{protocol, image};
  Settings Record;
  std::atomic<bool> BusyFlag{false};
  std::atomic<std::uint8_t> HexViewRunning{0};
  JobContext job{ops, Record, BusyFlag, HexViewRunning};

  void Faults(const SimFaults& f) { this->chip.SetFaults(f); }
  // Runs a job on this thread, as the worker would, with BusyFlag set.
  void Run(void (*routine)(JobContext&)) {
    BusyFlag = true;
    routine(job);
  }
  void RunOp(ChipOp op) {
    switch (op) {
      case ChipOp::Erase:
        return ops.EraseChip();
      case ChipOp::Protect:
        return ops.ProtectChip();
      case ChipOp::ReadJob:
        return Run(ReadJob);
      case ChipOp::WriteJob:
        return Run(WriteJob);
    }
  }
};

}  // namespace torvane::testing
