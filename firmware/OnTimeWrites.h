// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <stdint.h>

#include "firmware/FrameShifter.h"

namespace torvane {
namespace bridge {

// The shifter's timed changes for a host-built board whose clock is never
// late (a virtual one): each change falls on its deadline, and each read of
// MISO where the board's own code reads it. Hw gives
//   uint32_t Now(); uint32_t WaitUntil(uint32_t t);
//   void Write(uint8_t lines); bool Miso();
template <class Hw>
class OnTimeWrites {
 public:
  // A deadline on the timer's low 16 bits, a few ms away at most.
  uint16_t WaitNear(uint16_t deadline) {
    const uint32_t now = self().Now();
    const auto ahead = static_cast<int16_t>(deadline - static_cast<uint16_t>(now));
    if (ahead <= 0) return static_cast<uint16_t>(now);
    self().WaitUntil(now + static_cast<uint32_t>(ahead));
    return deadline;
  }
  uint16_t WriteAt(uint16_t deadline, uint8_t lines) {
    const uint16_t t = WaitNear(deadline);
    self().Write(lines);
    return t;
  }
  uint16_t WriteFirstAt(uint16_t deadline, uint8_t lines) { return WriteAt(deadline, lines); }
  // MISO is read a tick before the change or a tick after it, as the
  // board's code reads it.
  uint16_t ReadWriteAt(uint16_t deadline, uint8_t lines, bool& miso) {
    WaitNear(static_cast<uint16_t>(deadline - kLateReadTicks));
    miso = self().Miso();
    return WriteAt(deadline, lines);
  }
  uint16_t WriteReadAt(uint16_t deadline, uint8_t lines, bool& miso) {
    const uint16_t t = WriteAt(deadline, lines);
    WaitNear(static_cast<uint16_t>(t + kEarlyReadTicks));
    miso = self().Miso();
    return t;
  }
  void CountTimerWrap() {}
  uint16_t ShiftCounted(uint16_t t, uint8_t* bytes, uint8_t length, const CountedTiming& c,
                        uint8_t lines) {
    return ShiftCountedOnTimer(self(), t, bytes, length, c, lines);
  }

 private:
  Hw& self() { return static_cast<Hw&>(*this); }
};

}  // namespace bridge
}  // namespace torvane
