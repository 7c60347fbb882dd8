// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <stdint.h>

#include "firmware/BridgeProtocol.h"

namespace torvane {
namespace bridge {

// A short bit timing that reads MISO right after the rise (as the fast
// timings do) runs as a cycle-counted frame: each phase is the fixed
// cost of the board's code in it plus a 3-cycle delay loop run n times
// (n >= 1), so every phase lasts a known number of ticks (one tick per cycle
// at 16 MHz): at least what was asked, and at most 2 more unless the code in
// it alone takes longer. The host expands the trace from the same numbers. Each figure is the
// cycles from one line change to the next:
//   set-up     MOSI change to the rise; holds a look at the serial port
//   high       rise to fall; holds MISO's read (a cycle after the rise)
//              and, for a long bit, another look, or where its delay has
//              the cycles, a byte handed to the transmitter
//   after fall fall to the next MOSI change; the last bit of a byte also
//              stores the answer byte and loads the next one:
//              kCountedByteEndTicks more
// The looks at the serial port take in a byte that has come, so the
// receive interrupt may stay off for the frame: they must come at least
// once a byte's time (kCountedLookTicks) apart. A bit that is short enough
// looks once, which makes its high phase 10 cycles shorter; if its delay
// takes 12 cycles or more, it sends instead (the same phase, so the bit
// costs nothing for it).
// The board's counted code (avr/BridgeMain.cpp) counts these cycles on
// its asm, and static_asserts there tie its counts to them.
const uint16_t kCountedSetupFixed = 14;
const uint16_t kCountedHighFixed = 16;
const uint16_t kCountedHighFixedOneLook = 6;
const uint16_t kCountedHighFixedSending = 18;
const uint16_t kCountedAfterFallFixed = 4;
const uint16_t kCountedByteEndTicks = 8;
const uint16_t kCountedLookTicks = 16 * 10;  // a byte at 1,000,000 baud
// With two looks a bit, the high phase's look comes this many cycles
// further into its phase than the set-up's into its own: the gap between
// them is the set-up and this.
const uint16_t kCountedLookShift = 2;

// How a counted bit serves the serial port.
enum CountedLooks : uint8_t { kTwoLooks, kOneLook, kOneLookSending };

struct CountedTiming {
  bool fits;  // runs as a counted frame
  CountedLooks looks;
  uint8_t setupLoops, highLoops, afterFallLoops;
  uint16_t setup, high, afterFall;  // ticks, as run
};

// x / 3 by shifts and adds (the board has no divider, and its division and
// multiplication routines take hundreds of cycles in all, which would come
// before a frame with nothing served).
inline uint16_t DivideBy3(uint16_t x) {
  uint16_t q = static_cast<uint16_t>((x >> 2) + (x >> 4));
  q = static_cast<uint16_t>(q + (q >> 4));
  q = static_cast<uint16_t>(q + (q >> 8));
  const uint16_t r = static_cast<uint16_t>(x - 3 * q);
  return static_cast<uint16_t>(q + ((11 * r) >> 5));
}

// The delay loop's count that makes fixed + 3n at least asked; 0 if it
// would need more than 255.
inline uint16_t CountedLoops(uint16_t asked, uint16_t fixed) {
  if (asked <= fixed + 3) return 1;
  const uint16_t n = DivideBy3(static_cast<uint16_t>(asked - fixed + 2));
  return n > 255 ? 0 : n;
}

// The board's code in a high phase of each kind.
inline uint16_t CountedHighFixed(CountedLooks looks) {
  return looks == kTwoLooks  ? kCountedHighFixed
         : looks == kOneLook ? kCountedHighFixedOneLook
                             : kCountedHighFixedSending;
}

// Within a frame the low phase is the after-fall phase and the next set-up.
inline CountedTiming CountTimingWith(const TickTiming& t, CountedLooks looks) {
  CountedTiming c;
  c.looks = looks;
  const uint16_t highFixed = CountedHighFixed(looks);
  const uint16_t high = CountedLoops(t.high, highFixed);
  const uint16_t afterFall = CountedLoops(t.afterFall, kCountedAfterFallFixed);
  c.high = static_cast<uint16_t>(highFixed + 3 * high);
  c.afterFall = static_cast<uint16_t>(kCountedAfterFallFixed + 3 * afterFall);
  const uint16_t lowRest = t.low > c.afterFall ? static_cast<uint16_t>(t.low - c.afterFall) : 0;
  const uint16_t setup = CountedLoops(t.setup > lowRest ? t.setup : lowRest, kCountedSetupFixed);
  c.setup = static_cast<uint16_t>(kCountedSetupFixed + 3 * setup);
  c.setupLoops = static_cast<uint8_t>(setup);
  c.highLoops = static_cast<uint8_t>(high);
  c.afterFallLoops = static_cast<uint8_t>(afterFall);
  const bool looksOften =
      looks != kTwoLooks
          ? c.setup + c.high + c.afterFall + kCountedByteEndTicks + 3 <= kCountedLookTicks
          : c.setup + kCountedLookShift <= kCountedLookTicks &&
                c.high + c.afterFall + kCountedByteEndTicks + 3 <= kCountedLookTicks;
  c.fits = (t.flags & kSampleEarly) != 0 && setup != 0 && high != 0 && afterFall != 0 &&
           t.low <= kMaxPhaseTicks && looksOften;
  return c;
}

inline CountedTiming CountTiming(const TickTiming& t) {
  const CountedTiming once = CountTimingWith(t, kOneLook);
  if (!once.fits) return CountTimingWith(t, kTwoLooks);
  const CountedTiming sending = CountTimingWith(t, kOneLookSending);
  return sending.fits && sending.high == once.high ? sending : once;
}

// Ticks from a counted frame's first MOSI change to its end (the last
// fall's after-fall phase).
inline uint32_t CountedFrameTicks(const CountedTiming& c, uint8_t length) {
  const uint32_t bit = static_cast<uint32_t>(c.setup) + c.high + c.afterFall;
  return length == 0 ? 0
                     : 8u * bit * length + static_cast<uint32_t>(length - 1) * kCountedByteEndTicks;
}

// The bytes of the longest counted frame at c that lasts at most
// kMostCountedTicks; 0xFF for a timing that does not run counted.
inline uint8_t MostCountedBytes(const CountedTiming& c) {
  if (!c.fits) return 0xFF;
  const uint32_t byte =
      8u * (static_cast<uint32_t>(c.setup) + c.high + c.afterFall) + kCountedByteEndTicks;
  const uint32_t most = (kMostCountedTicks + kCountedByteEndTicks) / byte;
  return most > 0xFF ? 0xFF : static_cast<uint8_t>(most);
}

}  // namespace bridge
}  // namespace torvane
