#include "link/PortLink.h"

namespace torvane {

void PortLink::SetLine(Line line, bool high) {
  const PinMap& pins = Pins();
  const std::uint8_t mask = line == Line::Mosi  ? pins.mosiMask
                            : line == Line::Sck ? pins.sckMask
                                                : pins.rstMask;
  const bool bitSet = pins.inverted ? !high : high;
  std::uint8_t latch = OutputLatch();
  latch =
      bitSet ? static_cast<std::uint8_t>(latch | mask) : static_cast<std::uint8_t>(latch & ~mask);
  // Always written, also when nothing changes: each call is one port access,
  // which keeps the timing of a bit the same whatever the data.
  WriteLatch(latch);
}

int PortLink::ReadMiso() {
  const PinMap& pins = Pins();
  const bool bit =
      (port_.ReadPort(static_cast<std::uint16_t>(PortBase.load() + 1)) & pins.misoMask) != 0;
  return (pins.inverted ? !bit : bit) ? 1 : 0;
}

void PortLink::WriteLatch(std::uint8_t value) {
  latch_.store(value, std::memory_order_relaxed);
  port_.WritePort(PortBase.load(), value);
}

void PortLink::Sleep(std::uint32_t ms) {
  // The slices add up to exactly the time asked for.
  constexpr std::int64_t kSliceNs = 50'000'000;
  std::int64_t left = MillisToNs(ms);
  while (left > 0 && !StopRequested.load(std::memory_order_relaxed)) {
    const std::int64_t slice = left < kSliceNs ? left : kSliceNs;
    clock_.WaitNs(slice);
    left -= slice;
  }
}

void PortLink::SetIdleLines() {
  WriteLatch(Pins().idleValue);
}

std::uint8_t PortLink::SpiExchange(std::uint8_t out) {
  if (FastBits* fast = fast_.load()) return fast->Exchange(*this, out);
  std::uint8_t received = 0;
  for (int bit = 0; bit < 8; ++bit) {
    received = static_cast<std::uint8_t>(received << 1);
    SetLine(Line::Mosi, (out & 0x80) != 0);
    TickDelay(40);
    SetLine(Line::Sck, true);
    TickDelay(100);
    const int sample = ReadMiso();
    out = static_cast<std::uint8_t>(out << 1);
    if (sample) received |= 0x01;
    SetLine(Line::Sck, false);
    TickDelay(60);
  }
  return received;
}

}  // namespace torvane
