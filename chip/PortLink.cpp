#include "chip/PortLink.h"

namespace torvane {

namespace {

// The latch with one line moved to a level, through the cable's polarity.
std::uint8_t WithLine(std::uint8_t latch, const PinMap& pins, Line line, bool high) {
  const std::uint8_t mask = line == Line::Mosi  ? pins.mosiMask
                            : line == Line::Sck ? pins.sckMask
                                                : pins.rstMask;
  const bool bitSet = pins.inverted ? !high : high;
  return bitSet ? static_cast<std::uint8_t>(latch | mask)
                : static_cast<std::uint8_t>(latch & ~mask);
}

}  // namespace

void PortLink::SetLine(Line line, bool high) {
  // Always written, also when nothing changes: each call is one port access,
  // which keeps the timing of a bit the same whatever the data.
  WriteLatch(WithLine(OutputLatch(), Pins(), line, high));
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
  // The mode cannot change while the link is in use. Each bit's three latch
  // values are worked out before its waits, so every write follows the end
  // of its wait at once.
  const PinMap& pins = Pins();
  std::uint8_t received = 0;
  for (int bit = 0; bit < 8; ++bit) {
    received = static_cast<std::uint8_t>(received << 1);
    const std::uint8_t mosiSet = WithLine(OutputLatch(), pins, Line::Mosi, (out & 0x80) != 0);
    const std::uint8_t sckHigh = WithLine(mosiSet, pins, Line::Sck, true);
    const std::uint8_t sckLow = WithLine(sckHigh, pins, Line::Sck, false);
    WriteLatch(mosiSet);
    TickDelay(40);
    WriteLatch(sckHigh);
    TickDelay(100);
    const int sample = ReadMiso();
    out = static_cast<std::uint8_t>(out << 1);
    if (sample) received |= 0x01;
    WriteLatch(sckLow);
    TickDelay(60);
  }
  return received;
}

}  // namespace torvane
