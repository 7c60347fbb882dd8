// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "port/PortAccess.h"
#include "port/gpio/GpioLines.h"

struct gpiod_chip;
struct gpiod_line;

namespace torvane {

// The cable on four lines of a Linux GPIO chip, through libgpiod. It acts as
// the parallel port would: a data-register write drives MOSI, SCK and RST
// from bits 0, 2 and 1 in one bulk call, and a status-register read gives
// MISO in bit 5 with the other bits 0. Claim requests the lines (the outputs
// at the levels of the last value written, MISO as input); Release gives them
// and the chip back, so other programs can use them between operations. The
// first set or get that fails (an expander pulled out) stops every access
// until the next Claim, so a dead cable cannot pass for a chip.
class GpioPort final : public PortAccess {
 public:
  explicit GpioPort(GpioLines lines) : lines_(std::move(lines)) {}
  ~GpioPort() override { Release(); }
  GpioPort(const GpioPort&) = delete;
  GpioPort& operator=(const GpioPort&) = delete;

  bool Claim(const CableSession& session, std::string& error) override;
  void Release() override;
  void WritePort(std::uint16_t port, std::uint8_t value) override;
  std::uint8_t ReadPort(std::uint16_t port) override;
  bool AccessFailed(std::string& reason) const override;

  const GpioLines& Lines() const { return lines_; }

 private:
  GpioLines lines_;
  gpiod_chip* chip_ = nullptr;
  std::array<gpiod_line*, 3> outputs_{};  // MOSI, SCK, RST
  gpiod_line* miso_ = nullptr;
  std::uint16_t base_ = 0;
  std::uint8_t latch_ = 0;  // the last data-register value
  // Why a set or get failed since the last Claim; empty while all is well.
  std::string failure_;
};

}  // namespace torvane
