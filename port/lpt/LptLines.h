// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <atomic>
#include <cstdint>

#include "port/LinePort.h"
#include "port/PortAccess.h"
#include "port/lpt/PinMap.h"

namespace torvane {

// The programming lines on the parallel-port cable: each line change is one
// write of the data register (the latch with that line's bit moved through
// the variant's polarity), MISO one read of the status register.
class LptLines final : public LinePort {
 public:
  explicit LptLines(PortAccess& port) : port_(port) {}

  bool Claim(const CableSession& session, std::string& error) override;
  void Release() override { port_.Release(); }
  bool Failed(std::string& reason) const override { return port_.AccessFailed(reason); }
  void Step(LineStep step) override;
  void SetLine(Line line, bool high) override;
  bool Miso() override;

  // The last value written to the data register.
  std::uint8_t Latch() const { return latch_.load(std::memory_order_relaxed); }

 private:
  void Write(std::uint8_t value);

  PortAccess& port_;
  std::uint16_t base_ = kPortBases[0];
  const PinMap* pins_ = &kWireModePins;
  // Read by the window between operations for the start-up idle value.
  std::atomic<std::uint8_t> latch_{0};
};

}  // namespace torvane
