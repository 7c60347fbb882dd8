// SPDX-License-Identifier: GPL-2.0-or-later
// The phases of the board's cycle-counted frames against the bit timings
// that ask for them.
#include <gtest/gtest.h>

#include "chip/BitTimings.h"
#include "firmware/CountedTiming.h"
#include "port/bridge/BridgeTiming.h"

namespace torvane::testing {
namespace {

using namespace torvane::bridge;

// Every fast timing the program runs is counted, each phase is at least
// what was asked and, where the asked phase is longer than the board's code
// in it, at most the 2 ticks over of the 3-tick delay loop; and the looks
// at the serial port keep within a byte's time at 1,000,000 baud.
TEST(CountedTimingTest, FastTimingsRunCountedWithinTwoTicksOfWhatTheyAsk) {
  for (const std::uint32_t hz : {3'000'000u, 4'000'000u, 12'000'000u, 16'000'000u, 24'000'000u}) {
    const BitTiming bits = FastBitTimingFor(hz);
    const TickTiming asked = BridgeTicks(bits);
    const CountedTiming c = CountTiming(asked);
    ASSERT_TRUE(c.fits) << hz;
    const struct {
      const char* name;
      std::uint16_t ran, asked, fixed;
    } phases[] = {
        {"set-up", c.setup, asked.setup, kCountedSetupFixed},
        {"high", c.high, asked.high, CountedHighFixed(c.looks)},
        {"low", static_cast<std::uint16_t>(c.afterFall + c.setup), asked.low,
         kCountedAfterFallFixed + kCountedSetupFixed},
    };
    for (const auto& p : phases) {
      EXPECT_GE(p.ran, p.asked) << hz << " Hz " << p.name;
      if (p.asked > p.fixed + 3) {
        EXPECT_LE(p.ran, p.asked + 2) << hz << " Hz " << p.name;
      }
    }
    EXPECT_GE(BoardTicksToNs(c.high), static_cast<std::uint64_t>(bits.highNs)) << hz;
    if (c.looks == kTwoLooks) {
      EXPECT_LE(c.setup + 2, kCountedLookTicks) << hz;
      EXPECT_LE(c.high + c.afterFall + kCountedByteEndTicks + 3, kCountedLookTicks) << hz;
    } else {
      EXPECT_LE(c.setup + c.high + c.afterFall + kCountedByteEndTicks + 3, kCountedLookTicks) << hz;
    }
  }
}

// A bit sends on the serial port only where that costs it nothing: at
// 12 MHz the AT89S8252's high phase has the delay for it, the AT89S5x's
// (8 periods a phase) has not and looks once; at 3 MHz a bit is too long to
// look only once.
TEST(CountedTimingTest, ABitSendsOnlyWhereItsHighPhaseHasTheCycles) {
  const struct {
    std::uint32_t hz, periods;
    CountedLooks looks;
    std::uint16_t bit;
  } cases[] = {
      {12'000'000, 20, kOneLookSending, 54},
      {12'000'000, 8, kOneLook, 36},
      {3'000'000, 20, kTwoLooks, 217},
  };
  for (const auto& k : cases) {
    const CountedTiming c = CountTiming(BridgeTicks(FastBitTimingFor(k.hz, k.periods)));
    ASSERT_TRUE(c.fits) << k.hz << " Hz, " << k.periods;
    EXPECT_EQ(c.looks, k.looks) << k.hz << " Hz, " << k.periods;
    EXPECT_EQ(c.setup + c.high + c.afterFall, k.bit) << k.hz << " Hz, " << k.periods;
  }
}

// The normal timing keeps the timer's exact phases, and the host sends it
// as before: no counted frame for it.
TEST(CountedTimingTest, TheNormalTimingRunsOnTheTimer) {
  const TickTiming t = BridgeTicks(kNormalBitTiming);
  EXPECT_FALSE(CountTiming(t).fits);
  EXPECT_EQ(t.high, NsToBoardTicks(kNormalBitTiming.highNs) + kLateReadTicks);
}

}  // namespace
}  // namespace torvane::testing
