// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>

#include "app/Jobs.h"
#include "app/OutcomeTally.h"
#include "chip/ChipProtocol.h"
#include "chip/HostCable.h"
#include "clock/VirtualClock.h"
#include "core/StatusText.h"
#include "port/lpt/LptLines.h"
#include "sim/SimulatedChip.h"
#include "tests/support/ProtocolProbe.h"
#include "tests/support/RecordingInterface.h"

namespace torvane::testing {

// The program's way down to the simulated chip, on virtual time, at normal
// programming's pace in the chosen cable variant.
struct SimRig {
  explicit SimRig(bool driverCable = false) {
    request.cable.variant = driverCable ? CableVariant::Driver : CableVariant::Wire;
  }

  VirtualClock clock;
  SimulatedChip chip{clock};
  SimulatedPort port{chip};
  LptLines lines{port};
  HostCable cable{lines, clock};
  std::atomic<bool> stop{false};
  RecordingInterface ui;
  StatusText status;
  OutcomeTally outcomes;
  OpRequest request;
  ChipProtocol realProtocol{cable, stop};
  ProtocolProbe protocol{realProtocol, [this] { return request; }, {status, ui, outcomes}};

  // The start-up idle levels, as the program puts them on the port.
  bool IdleLines() {
    std::string error;
    if (!cable.Open(request.cable, error)) return false;
    cable.Step(LineStep::Idle);
    cable.Close();
    return true;
  }
};

// Whole operations on a SimRig's chip with their results reported, as the
// menu and the jobs run them.
struct SimSteps {
  SimSteps(SimRig& rig, ImageBuffer& image) : rig_(rig), ops_(rig.realProtocol, image, {}) {}

  void EraseChip() { torvane::EraseChip(job_, rig_.request); }
  void ProtectChip() { torvane::ProtectChip(job_, rig_.request); }
  void ReadCodeMemory(unsigned count, unsigned offset) {
    Report(ops_.Read(Memory::Code, count, offset, rig_.request));
  }
  void WriteCodeMemory(unsigned count, unsigned offset) {
    Report(ops_.Write(Memory::Code, count, offset, rig_.request));
  }
  void WriteDataMemory(unsigned count, unsigned offset) {
    Report(ops_.Write(Memory::Data, count, offset, rig_.request));
  }

 private:
  void Report(const OpResult& result) { ReportResult(result, job_.report); }

  SimRig& rig_;
  ChipOperations ops_;
  std::atomic<bool> busy_{false};
  JobContext job_{ops_, {rig_.status, rig_.ui, rig_.outcomes}, busy_};
};

// Drives the chip's pins directly with waits a test can cut short, to check
// the chip's timing rules one at a time. The defaults are the program's.
struct PinWaits {
  std::int64_t setup = TicksToNs(40);
  std::int64_t high = TicksToNs(100);
  std::int64_t low = TicksToNs(60);
  std::int64_t sckToRst = TicksToNs(10);
  std::int64_t pulse = MillisToNs(10);
  std::int64_t settle = MillisToNs(25);
  std::int64_t codeWrite = TicksToNs(3500);
  std::int64_t dataWrite = TicksToNs(3000);
  std::int64_t lockBit = TicksToNs(10000);
  std::int64_t erase = TicksToNs(30000);
};

class PinDriver {
 public:
  PinDriver(SimulatedChip& chip, VirtualClock& clock, const PinWaits& waits)
      : chip_(chip), clock_(clock), w_(waits) {}

  void Drive(bool mosi, bool sck, bool rst) {
    mosi_ = mosi, sck_ = sck, rst_ = rst;
    chip_.DriveLines(mosi, sck, rst);
  }
  void Reset() {
    Drive(mosi_, false, rst_);
    clock_.WaitNs(w_.sckToRst);
    Drive(mosi_, false, false);
    clock_.WaitNs(w_.pulse);
    Drive(mosi_, false, true);
    clock_.WaitNs(w_.settle);
  }
  std::uint8_t Byte(std::uint8_t out) {
    std::uint8_t in = 0;
    for (int bit = 7; bit >= 0; --bit) {
      Drive((out >> bit & 1) != 0, false, true);
      clock_.WaitNs(w_.setup);
      Drive(mosi_, true, true);
      clock_.WaitNs(w_.high);
      in = static_cast<std::uint8_t>(in << 1 | (chip_.SampleMiso() ? 1 : 0));
      Drive(mosi_, false, true);
      clock_.WaitNs(w_.low);
    }
    return in;
  }
  std::uint8_t Frame(const torvane::Frame& f) {
    Byte(f.b1);
    Byte(f.b2);
    return Byte(f.b3);
  }
  const PinWaits& Waits() const { return w_; }

 private:
  SimulatedChip& chip_;
  VirtualClock& clock_;
  PinWaits w_;
  bool mosi_ = false, sck_ = false, rst_ = false;
};

}  // namespace torvane::testing
