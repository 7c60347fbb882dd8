#pragma once

#include <cstdint>

#include "chip/ChipProtocol.h"
#include "chip/PortLink.h"
#include "clock/VirtualClock.h"
#include "core/StatusText.h"
#include "sim/SimulatedChip.h"
#include "tests/support/RecordingInterface.h"

namespace torvane::testing {

// The program's link down to the simulated chip, on virtual time. The cable
// follows ConnectionMode as it does in the application.
struct SimRig {
  explicit SimRig(bool driverCable = false) { link.ConnectionMode = driverCable ? 0 : 1; }

  VirtualClock clock;
  SimulatedChip chip{clock};
  SimulatedPort port{chip, [this] { return link.ConnectionMode.load() == 0; }};
  PortLink link{port, clock};
  RecordingInterface ui;
  StatusText status;
  ChipProtocol protocol{link, ui, status};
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
