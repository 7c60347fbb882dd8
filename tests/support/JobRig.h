// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <atomic>
#include <utility>

#include "app/JobRequest.h"
#include "app/Jobs.h"
#include "app/OperationReports.h"
#include "app/OutcomeTally.h"
#include "app/PaceChoice.h"
#include "chip/ChipOperations.h"
#include "chip/ChipProtocol.h"
#include "chip/HostCable.h"
#include "core/Settings.h"
#include "image/ImageBuffer.h"
#include "port/lpt/LptLines.h"
#include "tests/support/ProtocolProbe.h"
#include "tests/support/RecordingInterface.h"

namespace torvane::testing {

// What a rig can run: the menu's erase and protect, and the two jobs.
enum class ChipOp { Erase, Protect, ReadJob, WriteJob };

template <typename Rig>
class RigOperations;

// The choice of fast programming a rig's next operation runs with, and what
// the last Write job's fast writes did.
struct RigFastChoice {
  bool On = false;
  std::uint32_t CrystalHz = kMinCrystalHz;
  std::atomic<unsigned>& Written;
  std::atomic<unsigned>& Matched;
};

// Everything from the cable up to a job context, on top of a front that
// brings the clock, the simulated chip and the port the cable talks to
// (members driver, clock, chip and LinkPort()). The front is a base, so it
// exists before the cable is built on it.
template <typename Front>
struct RigOn : Front {
  template <typename... Args>
  explicit RigOn(Args&&... args) : Front(std::forward<Args>(args)...) {
    Record.Assign(Settings::kDefaults);
  }

  LptLines lines{this->LinkPort()};
  HostCable cable{lines, this->clock};
  std::atomic<bool> stop{false};
  RecordingInterface ui;
  StatusText status;
  OutcomeTally outcomes;
  ChipProtocol realProtocol{cable, stop};
  ImageBuffer image;
  ChipOperations chipOps{realProtocol, image, [this](std::uint16_t total, unsigned done) {
                           ui.SetProgress(total, done);
                         }};
  Settings Record;
  std::atomic<bool> BusyFlag{false};
  JobContext job{chipOps, {status, ui, outcomes}, BusyFlag};
  RigFastChoice fast{false, kMinCrystalHz, outcomes.Written, outcomes.Matched};
  OpRequest request;  // kept current by Request()
  ProtocolProbe protocol{realProtocol, [this] { return Request(); }, {status, ui, outcomes}};
  RigOperations<RigOn> ops{*this};

  // The cable and pace of the next operation.
  const OpRequest& Request() {
    request.cable.variant = this->driver ? CableVariant::Driver : CableVariant::Wire;
    request.pace = PaceFor({fast.On, fast.CrystalHz}, request.Chip());
    return request;
  }
  // A job as the window asks for it: the ticked boxes and the record.
  JobRequest Job() {
    JobRequest r;
    r.code = ui.codeChecked;
    r.data = ui.dataChecked;
    r.erase = Record.IsOn(Settings::AutoChipErase);
    r.protect = Record.IsOn(Settings::AutoChipProtect);
    r.confirm = Record.IsOn(Settings::ConfirmWriting);
    r.op = Request();
    return r;
  }

  void Faults(const SimFaults& f) { this->chip.SetFaults(f); }
  // Runs a job on this thread, as the worker would, with BusyFlag set.
  void Run(Worker::Routine routine) {
    BusyFlag = true;
    routine(job, Job());
  }
  void RunOp(ChipOp op) {
    switch (op) {
      case ChipOp::Erase:
        EraseChip(job, Request());
        return;
      case ChipOp::Protect:
        ProtectChip(job, Request());
        return;
      case ChipOp::ReadJob:
        return Run(ReadJob);
      case ChipOp::WriteJob:
        return Run(WriteJob);
    }
  }
  ReportTarget Report() { return {status, ui, outcomes}; }
};

// The operations as a menu or a test step calls them one at a time: each
// result is reported at once, as a job step reports it.
template <typename Rig>
class RigOperations {
 public:
  explicit RigOperations(Rig& rig) : rig_(rig), Fast(rig.fast) {}

  void ReadCodeMemory(unsigned count, unsigned offset) { Step(Memory::Code, count, offset, false); }
  void ReadDataMemory(unsigned count, unsigned offset) { Step(Memory::Data, count, offset, false); }
  void WriteCodeMemory(unsigned count, unsigned offset) { Step(Memory::Code, count, offset, true); }
  void WriteDataMemory(unsigned count, unsigned offset) { Step(Memory::Data, count, offset, true); }
  void EraseChip() { torvane::EraseChip(rig_.job, rig_.Request()); }
  void ProtectChip() { torvane::ProtectChip(rig_.job, rig_.Request()); }

 private:
  void Step(Memory memory, unsigned count, unsigned offset, bool write) {
    const OpRequest& request = rig_.Request();
    const OpResult result = write ? rig_.chipOps.Write(memory, count, offset, request)
                                  : rig_.chipOps.Read(memory, count, offset, request);
    ReportResult(result, rig_.Report());
  }

  Rig& rig_;

 public:
  RigFastChoice& Fast;
};

}  // namespace torvane::testing
