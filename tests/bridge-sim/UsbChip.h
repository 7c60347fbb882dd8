// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace torvane::testing {

// The USB-serial chip between a board's UART and the host, as its timing
// looks from the board, in the board's cycles (16 MHz): the host's bytes
// reach the chip's UART side at the USB frame after they were written, and
// the board's bytes wait in the chip until its rule lets them go.
struct UsbChipModel {
  const char* name;  // as --sim-usb takes it
  // The step at which the host's bytes reach the chip: the 1 ms USB frame
  // (no chip: the simulator's own service step).
  std::uint64_t frameCycles;
  // The chip's own send timer (the 16U2's Timer0 overflow, the FT232R's
  // latency timer); 0: the board's bytes go at the next frame, or at once
  // without a frame.
  std::uint64_t timerCycles;
  // Held bytes go at once when more than this many wait (0: no such rule).
  std::size_t sendAbove;
  // The timer starts again when bytes go for their number (the FT232R's
  // latency timer); otherwise it runs on by itself (the 16U2's Timer0).
  bool timerRestarts;
};

// Every model, --sim-usb's choices; the first is the default.
extern const UsbChipModel kUsbChips[4];
const UsbChipModel* UsbChipNamed(std::string_view name);

class UsbChip {
 public:
  explicit UsbChip(const UsbChipModel& model) : model_(model) {}
  const UsbChipModel& Model() const { return model_; }

  // The first cycle at or after `at` at which the chip takes the host's
  // bytes.
  std::uint64_t NextFrame(std::uint64_t at) const;
  // A byte from the board's UART at cycle `at`.
  void FromBoard(std::uint8_t byte, std::uint64_t at);
  bool Holding() const { return !held_.empty(); }
  // The cycle at which the held bytes go; only while Holding().
  std::uint64_t NextSend() const { return nextSend_; }
  // The held bytes that go at cycle `at` (at least NextSend()), moved to out.
  void Send(std::uint64_t at, std::vector<std::uint8_t>& out);

 private:
  std::uint64_t NextTick(std::uint64_t after) const;

  const UsbChipModel& model_;
  std::vector<std::uint8_t> held_;
  std::uint64_t nextSend_ = 0;
  std::uint64_t timerStart_ = 0;
};

}  // namespace torvane::testing
