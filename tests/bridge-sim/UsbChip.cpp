// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/bridge-sim/UsbChip.h"

namespace torvane::testing {
namespace {

constexpr std::uint64_t kFrame = 16'000;  // 1 ms at 16 MHz

}  // namespace

// The 16U2 (Arduino-usbserial): Timer0 at clk/256 overflows every
// 256 * 256 cycles, 4.096 ms, or more than 96 bytes wait in its ring. The
// FT232R: the latency timer that Linux's ftdi_sio sets to 1 ms for a port
// in low-latency mode (which Torvane asks for; 16 ms otherwise), or a
// packet's 62 bytes of payload. The CH340: passes bytes at the next frame
// (Linux's ch341 sets the bit that keeps it from waiting for 32 bytes).
const UsbChipModel kUsbChips[4] = {
    {"16u2", kFrame, 256 * 256, 96, false},
    {"ft232r", kFrame, kFrame, 61, true},
    {"ch340", kFrame, 0, 0, false},
    {"none", 320, 0, 0, false},
};

const UsbChipModel* UsbChipNamed(std::string_view name) {
  for (const UsbChipModel& m : kUsbChips)
    if (name == m.name) return &m;
  return nullptr;
}

std::uint64_t UsbChip::NextFrame(std::uint64_t at) const {
  return (at + model_.frameCycles - 1) / model_.frameCycles * model_.frameCycles;
}

std::uint64_t UsbChip::NextTick(std::uint64_t after) const {
  if (model_.timerCycles == 0)
    return model_.frameCycles == kFrame ? after / kFrame * kFrame + kFrame : after;
  const std::uint64_t period = model_.timerCycles;
  return timerStart_ + ((after - timerStart_) / period + 1) * period;
}

void UsbChip::FromBoard(std::uint8_t byte, std::uint64_t at) {
  if (held_.empty()) nextSend_ = NextTick(at);
  held_.push_back(byte);
  if (model_.sendAbove && held_.size() > model_.sendAbove) nextSend_ = at;
}

void UsbChip::Send(std::uint64_t at, std::vector<std::uint8_t>& out) {
  if (model_.timerRestarts && model_.sendAbove && held_.size() > model_.sendAbove) timerStart_ = at;
  out.insert(out.end(), held_.begin(), held_.end());
  held_.clear();
}

}  // namespace torvane::testing
