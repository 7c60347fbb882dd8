#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "chip/FastTiming.h"
#include "core/Clock.h"
#include "port/PortAccess.h"
#include "port/lpt/PinMap.h"

namespace torvane {

enum class Line { Mosi, Sck, Rst };

// Turns "MOSI high" into a port byte for the chosen cable, waits on the
// clock, and clocks one byte in and out of the chip. One thread at a time drives
// it; the menu may change PortBase and ConnectionMode from the GUI thread
// between operations, so those are atomics.
class PortLink {
 public:
  PortLink(PortAccess& port, Clock& clock) : port_(port), clock_(clock) {}

  std::atomic<std::uint16_t> PortBase{0x378};
  // 0 is Driver Mode, nonzero Wire Mode.
  std::atomic<std::uint8_t> ConnectionMode{1};

  std::uint8_t OutputLatch() const { return latch_.load(std::memory_order_relaxed); }
  const PinMap& Pins() const { return PinMapFor(ConnectionMode.load()); }

  bool Claim(std::string& error) { return port_.Claim(PortBase.load(), error); }
  void Release() { port_.Release(); }
  bool PortFailed(std::string& reason) const { return port_.AccessFailed(reason); }

  // Set from outside (a signal, the window closing) to end the running
  // operation at its next frame boundary; long sleeps end early when it is set.
  std::atomic<bool> StopRequested{false};

  void SetLine(Line line, bool high);
  int ReadMiso();
  void WriteLatch(std::uint8_t value);
  void SetIdleLines();
  std::uint8_t SpiExchange(std::uint8_t out);

  // Busy-waits n ticks of the 1.193182 MHz timer (at least n / 1.193182 us).
  void TickDelay(std::uint16_t ticks) { clock_.WaitNs(TicksToNs(ticks)); }
  // Waits ms milliseconds in slices, so that a stop request ends it early.
  void Sleep(std::uint32_t ms);

  Clock& GetClock() { return clock_; }

  // Fast programming: while set, SpiExchange runs at this timing instead of
  // the fixed waits. Set by the operation that opens the link.
  void UseFastBits(FastBits* fast) { fast_.store(fast); }
  bool FastBitsOn() const { return fast_.load() != nullptr; }

 private:
  PortAccess& port_;
  Clock& clock_;
  std::atomic<std::uint8_t> latch_{0};
  std::atomic<FastBits*> fast_{nullptr};
};

}  // namespace torvane
