#include "chip/FastTiming.h"

#include <algorithm>

#include "chip/PortLink.h"

namespace torvane {
namespace {

constexpr std::int64_t kSetupFloorNs = 1000;
constexpr std::int64_t kPeriodsPerPhase = 20;

// n crystal periods in nanoseconds, rounded up.
std::int64_t Periods(std::int64_t n, std::uint32_t hz) {
  const std::int64_t h = std::max<std::uint32_t>(hz, 1);
  return (n * 1'000'000'000 + h - 1) / h;
}

void WaitUntil(Clock& clock, std::int64_t deadline) {
  const std::int64_t now = clock.NowNs();
  if (deadline > now) clock.WaitNs(deadline - now);
}

}  // namespace

FastBitTiming FastBitTimingFor(std::uint32_t crystalHz) {
  const std::int64_t phase = Periods(kPeriodsPerPhase, crystalHz);
  const std::int64_t setup = std::max(kSetupFloorNs, Periods(1, crystalHz));
  // The set-up time falls inside the low phase, so it can stretch it.
  return {setup, phase, std::max(phase, setup)};
}

std::uint8_t FastBits::Exchange(PortLink& link, std::uint8_t out) {
  Clock& clock = link.GetClock();
  std::uint8_t received = 0;
  for (int bit = 0; bit < 8; ++bit) {
    received = static_cast<std::uint8_t>(received << 1);
    link.SetLine(Line::Mosi, (out & 0x80) != 0);
    const std::int64_t mosiSet = clock.NowNs();
    WaitUntil(clock, std::max(mosiSet + timing_.setupNs, sckFellNs_ + timing_.lowNs));
    link.SetLine(Line::Sck, true);
    const std::int64_t sckRose = clock.NowNs();
    // The chip changes MISO only after a falling edge, so the bit is valid
    // as soon as SCK is high; reading it now lets the high phase absorb the
    // read.
    if (link.ReadMiso()) received |= 0x01;
    out = static_cast<std::uint8_t>(out << 1);
    WaitUntil(clock, sckRose + timing_.highNs);
    link.SetLine(Line::Sck, false);
    sckFellNs_ = clock.NowNs();
  }
  return received;
}

}  // namespace torvane
