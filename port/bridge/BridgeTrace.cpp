// SPDX-License-Identifier: GPL-2.0-or-later
#include "port/bridge/BridgeTrace.h"

#include <algorithm>

#include "port/PortAccess.h"
#include "port/TracingPort.h"
#include "port/lpt/PinMap.h"

namespace torvane {
namespace {

using namespace bridge;

// The trace shows the board's lines as the parallel cable in Wire Mode on
// the first port would have them, and the board's line bits are that
// cable's data register bits: the firmware's copy of them is tied here.
static_assert(!kWireModePins.inverted);
static_assert(kLineMosi == kWireModePins.mosiMask && kLineSck == kWireModePins.sckMask &&
              kLineRst == kWireModePins.rstMask);
// The steps' lines (StepLines): no line while powering, then RST.
static_assert(kWireModePins.startValue1 == kWireModePins.idleValue &&
              kWireModePins.startValue2 == (kWireModePins.idleValue | kLineRst));
constexpr std::uint16_t kDataRegister = kPortBases[0];
constexpr std::uint16_t kStatusRegister = kDataRegister + 1;
constexpr std::uint8_t kDataFixed = kWireModePins.idleValue;
// The status register's other bits, as the simulated port reads them.
constexpr std::uint8_t kStatusRest = 0x5F;
constexpr std::uint8_t kStatusMiso = kWireModePins.misoMask;

}  // namespace

std::int64_t BridgeTrace::Extend(std::uint32_t stamp) {
  if (!started_) {
    started_ = true;
    last32_ = stamp;
    last_ = origin_ = stamp;
    return last_;
  }
  // Stamps come in order, never a wrap of the timer apart.
  last_ += static_cast<std::int32_t>(stamp - last32_);
  last32_ = stamp;
  return last_;
}

void BridgeTrace::Emit(std::int64_t tick, bool write, std::uint16_t port, std::uint8_t value) {
  if (!sink_) return;
  const std::int64_t ns = static_cast<std::int64_t>(
      BoardTicksToNs(static_cast<std::uint64_t>(std::max<std::int64_t>(0, tick - origin_))));
  sink_(TracingPort::FormatLine(ns, write, port, value));
}

void BridgeTrace::WriteLines(std::int64_t tick, std::uint8_t lines) {
  if ((lines_ & kLineSck) && !(lines & kLineSck)) {
    haveFall_ = true;
    lastFall_ = tick;
  }
  lines_ = lines;
  Emit(tick, true, kDataRegister, static_cast<std::uint8_t>(kDataFixed | lines));
}

void BridgeTrace::Opened(std::uint32_t stamp) {
  lines_ = 0;
  haveFall_ = false;
  Emit(Extend(stamp), true, kDataRegister, kDataFixed);
}

void BridgeTrace::Closed(std::uint32_t stamp) {
  WriteLines(Extend(stamp), 0);
  haveFall_ = false;
}

void BridgeTrace::Lines(std::uint32_t stamp, std::uint8_t lines) {
  WriteLines(Extend(stamp), lines);
}

void BridgeTrace::Line(std::uint32_t stamp, std::uint8_t mask, bool high) {
  WriteLines(Extend(stamp), high ? static_cast<std::uint8_t>(lines_ | mask)
                                 : static_cast<std::uint8_t>(lines_ & ~mask));
}

void BridgeTrace::Frame(std::int64_t start, std::int64_t rise, std::span<const std::uint8_t> frame,
                        std::span<const std::uint8_t> answer, const TickTiming& timing) {
  const CountedTiming counted = CountTiming(timing);
  if (counted.fits && !frame.empty()) {
    CountedFrame(start, frame, answer, counted);
    return;
  }
  const bool early = (timing.flags & kSampleEarly) != 0;
  std::int64_t t = start;
  bool first = true;
  for (std::size_t i = 0; i < frame.size(); ++i) {
    for (int bit = 7; bit >= 0; --bit) {
      const bool mosi = (frame[i] >> bit & 1) != 0;
      WriteLines(t, mosi ? static_cast<std::uint8_t>(lines_ | kLineMosi)
                         : static_cast<std::uint8_t>(lines_ & ~kLineMosi));
      std::int64_t r = t + timing.setup;
      if (haveFall_) r = std::max(r, lastFall_ + timing.low);
      if (first) r = rise;
      first = false;
      WriteLines(r, static_cast<std::uint8_t>(lines_ | kLineSck));
      const bool miso = i < answer.size() && (answer[i] >> bit & 1) != 0;
      const std::int64_t fall = r + timing.high;
      const std::int64_t read = early ? r + kEarlyReadTicks : fall - kLateReadTicks;
      Emit(read, false, kStatusRegister,
           static_cast<std::uint8_t>(kStatusRest | (miso ? kStatusMiso : 0)));
      WriteLines(fall, static_cast<std::uint8_t>(lines_ & ~kLineSck));
      t = fall + timing.afterFall;
    }
  }
  lastEnd_ = t;
}

void BridgeTrace::CountedFrame(std::int64_t start, std::span<const std::uint8_t> frame,
                               std::span<const std::uint8_t> answer, const CountedTiming& c) {
  std::int64_t t = start;
  for (std::size_t i = 0; i < frame.size(); ++i) {
    for (int bit = 7; bit >= 0; --bit) {
      const bool mosi = (frame[i] >> bit & 1) != 0;
      WriteLines(t, mosi ? static_cast<std::uint8_t>(lines_ | kLineMosi)
                         : static_cast<std::uint8_t>(lines_ & ~kLineMosi));
      const std::int64_t rise = t + c.setup;
      WriteLines(rise, static_cast<std::uint8_t>(lines_ | kLineSck));
      const bool miso = i < answer.size() && (answer[i] >> bit & 1) != 0;
      const std::int64_t fall = rise + c.high;
      Emit(rise + kEarlyReadTicks, false, kStatusRegister,
           static_cast<std::uint8_t>(kStatusRest | (miso ? kStatusMiso : 0)));
      WriteLines(fall, static_cast<std::uint8_t>(lines_ & ~kLineSck));
      lastEnd_ = fall + c.afterFall;
      t = lastEnd_ + (bit == 0 ? kCountedByteEndTicks : 0);
    }
  }
}

std::int64_t BridgeTrace::FirstChange(std::int64_t next, const TickTiming& timing) const {
  const CountedTiming c = CountTiming(timing);
  if (!c.fits || !haveFall_) return next;
  return std::max({next, lastFall_ + timing.low - c.setup, lastFall_ + c.afterFall});
}

void BridgeTrace::Exchanged(std::uint32_t start, std::uint32_t rise,
                            std::span<const std::uint8_t> frame,
                            std::span<const std::uint8_t> answer, const TickTiming& timing) {
  const std::int64_t s = Extend(start);
  Frame(s, s + static_cast<std::int32_t>(rise - start), frame, answer, timing);
}

void BridgeTrace::Polled(std::uint32_t start, std::uint32_t rise, unsigned count, unsigned stored,
                         std::span<const std::uint8_t> frame, std::span<const std::uint8_t> answers,
                         const TickTiming& timing) {
  const std::size_t n = frame.size();
  if (n == 0 || stored == 0 || answers.size() < stored * n) return;
  // Frames past the room for answers read what the last kept one did.
  auto answerOf = [&](unsigned k) {
    unsigned slot;
    if (k + 1 == count)
      slot = stored - 1;
    else if (stored == count || k + 1 < stored)
      slot = k;
    else
      slot = stored >= 2 ? stored - 2 : 0;
    return answers.subspan(slot * n, n);
  };
  const std::int64_t s = Extend(start);
  Frame(s, s + static_cast<std::int32_t>(rise - start), frame, answerOf(0), timing);
  const std::int64_t gap = PollGapTicks(
      timing.flags, CountTiming(timing).fits ? static_cast<std::uint32_t>(lastEnd_ - s) : 0);
  for (unsigned k = 1; k < count; ++k) {
    const std::int64_t next = FirstChange(lastEnd_ + gap, timing);
    std::int64_t r = next + timing.setup;
    if (haveFall_) r = std::max(r, lastFall_ + timing.low);
    Frame(next, r, frame, answerOf(k), timing);
  }
  // Later stamps are counted on from the end of the poll.
  last_ = std::max(last_, lastEnd_);
  last32_ = static_cast<std::uint32_t>(last_);
}

}  // namespace torvane
