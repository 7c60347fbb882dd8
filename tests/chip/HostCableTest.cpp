// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chip/BitTimings.h"
#include "chip/HostCable.h"
#include "clock/VirtualClock.h"
#include "port/lpt/LptLines.h"
#include "tests/support/ProtocolProbe.h"
#include "tests/support/RecordingPort.h"

namespace torvane {
namespace {

using testing::RecordingPort;
using testing::VariantOfMode;

// The host's shifter on the parallel-port cable, claimed in a cable variant
// with RST high, as programming mode leaves it.
struct CableFixture {
  explicit CableFixture(std::uint8_t connectionMode = 1) {
    std::string error;
    lines.Claim({0x378, VariantOfMode(connectionMode)}, error);
    lines.Step(LineStep::StartReady);
    lines.SetLine(Line::Rst, true);
    port.Clear();
  }
  std::uint8_t Exchange(std::uint8_t out) {
    std::uint8_t in = 0;
    cable.Exchange({&out, 1}, {&in, 1}, kNormalBitTiming);
    return in;
  }
  VirtualClock clock;
  RecordingPort port{clock};
  LptLines lines{port};
  HostCable cable{lines, clock};
};

struct ExchangeCase {
  const char* name;
  std::uint8_t connectionMode;
  std::uint8_t latchOnEntry;
  std::vector<std::uint8_t> firstTwoBits;  // six writes: bit 1 then bit 2
};

class ExchangeLatch : public ::testing::TestWithParam<ExchangeCase> {};

TEST_P(ExchangeLatch, WritesThreeLatchValuesPerBit) {
  const ExchangeCase& c = GetParam();
  CableFixture f(c.connectionMode);
  ASSERT_EQ(f.lines.Latch(), c.latchOnEntry);
  f.Exchange(0xAC);
  const auto writes = f.port.Writes();
  ASSERT_EQ(writes.size(), 24u);
  EXPECT_EQ(std::vector<std::uint8_t>(writes.begin(), writes.begin() + 6), c.firstTwoBits);
  // Bit 7 of the latch is never touched by line operations.
  for (auto w : writes) EXPECT_EQ(w & 0x80, c.latchOnEntry & 0x80);
  EXPECT_EQ(f.lines.Latch() & 0x04, c.connectionMode == 0 ? 0x04 : 0x00) << "SCK ends low";
}

INSTANTIATE_TEST_SUITE_P(
    BothCables, ExchangeLatch,
    ::testing::Values(ExchangeCase{"Wire", 1, 0x82, {0x83, 0x87, 0x83, 0x82, 0x86, 0x82}},
                      ExchangeCase{"Driver", 0, 0x05, {0x04, 0x00, 0x04, 0x05, 0x01, 0x05}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExchangeTiming, WaitsTheBitPhasesInOrder) {
  CableFixture f;
  f.Exchange(0x00);
  const auto events = f.port.Events();
  // Per bit: MOSI write, SCK-high write, status read, SCK-low write.
  ASSERT_EQ(events.size(), 32u);
  EXPECT_EQ(events[1].atNs - events[0].atNs, TicksToNs(40));
  EXPECT_EQ(events[2].atNs - events[1].atNs, TicksToNs(100));
  EXPECT_FALSE(events[2].write);
  EXPECT_EQ(events[2].port, 0x379);
  EXPECT_EQ(events[4].atNs - events[3].atNs, TicksToNs(60));
}

struct MisoCase {
  const char* name;
  std::uint8_t connectionMode;
  std::uint8_t status;
  std::uint8_t expected;
};

class ReadMisoLevels : public ::testing::TestWithParam<MisoCase> {};

TEST_P(ReadMisoLevels, FollowsTheCablePolarity) {
  const MisoCase& c = GetParam();
  CableFixture f(c.connectionMode);
  f.port.statusValue = c.status;
  EXPECT_EQ(f.Exchange(0x5A), c.expected);
}

INSTANTIATE_TEST_SUITE_P(StuckLines, ReadMisoLevels,
                         ::testing::Values(MisoCase{"WireBit5Set", 1, 0x20, 0xFF},
                                           MisoCase{"WireBit5Clear", 1, 0xDF, 0x00},
                                           MisoCase{"DriverBit5Set", 0, 0xFF, 0x00},
                                           MisoCase{"DriverBit5Clear", 0, 0x00, 0xFF}),
                         [](const auto& info) { return std::string(info.param.name); });

// The cable's 1 us set-up floor is waited after a MOSI change only, where
// the chip allows it: a bit that keeps MOSI's level takes the chip's own low
// phase. The AT89S8252's fast bit stays as it was.
struct LowPhaseCase {
  const char* name;
  ChipId chip;
  std::uint32_t crystalHz;
  std::int64_t keptNs, changedNs;
};

class FastLowPhase : public ::testing::TestWithParam<LowPhaseCase> {};

TEST_P(FastLowPhase, FollowsMosiChanges) {
  const LowPhaseCase& c = GetParam();
  CableFixture f;
  const BitTiming t = FastBitTimingFor(c.crystalHz, ChipModelFor(c.chip));
  const std::uint8_t out = 0xC3;  // MOSI changes before bits 2 and 6
  std::uint8_t in = 0;
  f.cable.Exchange({&out, 1}, {&in, 1}, t);
  // The SCK edges in Wire Mode (data bit 2), and each bit's MOSI level.
  std::vector<std::int64_t> rises, falls;
  std::vector<bool> mosiAtRise;
  std::uint8_t last = f.lines.Latch();
  for (const auto& e : f.port.Events()) {
    if (!e.write) continue;
    if ((e.value & 0x04) && !(last & 0x04)) {
      rises.push_back(e.atNs);
      mosiAtRise.push_back((e.value & 0x01) != 0);
    }
    if (!(e.value & 0x04) && (last & 0x04)) falls.push_back(e.atNs);
    last = e.value;
  }
  ASSERT_EQ(rises.size(), 8u);
  for (int bit = 0; bit < 8; ++bit) EXPECT_EQ(mosiAtRise[bit], ((out << bit) & 0x80) != 0) << bit;
  for (int bit = 1; bit < 8; ++bit) {
    const bool changed = bit == 2 || bit == 6;
    EXPECT_EQ(rises[bit] - falls[bit - 1], changed ? c.changedNs : c.keptNs) << "bit " << bit;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Chips, FastLowPhase,
    ::testing::Values(LowPhaseCase{"At89s52At12MHz", ChipId::At89s52, 12'000'000, 667, 1000},
                      LowPhaseCase{"At89s51At3MHz", ChipId::At89s51, 3'000'000, 2667, 2667},
                      LowPhaseCase{"At89s8252At24MHz", ChipId::At89s8252, 24'000'000, 1000, 1000}),
    [](const auto& info) { return std::string(info.param.name); });

// The states a line plan puts the lines in, as "<MOSI><SCK>" pairs.
std::string Pairs(const std::vector<LineLevels>& levels) {
  std::string out;
  for (const LineLevels& l : levels) {
    if (!out.empty()) out += ' ';
    out += l.mosi ? '1' : '0';
    out += l.sck ? '1' : '0';
  }
  return out;
}

// Which lines a frame's bits change, apart from any clock: MOSI, SCK up,
// SCK down for each bit, most significant first, and where the timing lets
// a bit keep MOSI's level, no MOSI change for a bit that has it already.
TEST(LinePlanTest, ChangesTheLinesBitByBit) {
  struct Case {
    bool keepMosi;
    const char* pairs;
  };
  const std::uint8_t frame[] = {0xC1};  // 1 1 0 0 0 0 0 1
  const Case cases[] = {
      {false, "10 11 10 10 11 10 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 10 11 10"},
      {true, "10 11 10 11 10 00 01 00 01 00 01 00 01 00 01 00 10 11 10"},
  };
  for (const Case& c : cases) {
    LinePlan plan;
    EXPECT_EQ(Pairs(plan.FrameLevels(frame, c.keepMosi)), c.pairs) << c.keepMosi;
  }
  // A plan that knows MOSI is high keeps it for a first bit of 1, and
  // forgets it after another change of the lines.
  LinePlan plan;
  plan.Bit(true, true);
  EXPECT_FALSE(plan.Bit(true, true).setsMosi);
  plan.Forget();
  EXPECT_TRUE(plan.Bit(true, true).setsMosi);
}

// The host's cable makes exactly the plan's changes whatever its timing:
// the clock says only when.
TEST(LinePlanTest, IsWhatTheHostCableWritesAtEveryTiming) {
  const std::uint8_t frame[] = {0xC1, 0x3E, 0x00};
  const BitTiming timings[] = {kNormalBitTiming,
                               FastBitTimingFor(12'000'000, ChipModelFor(ChipId::At89s52)),
                               FastBitTimingFor(3'000'000, ChipModelFor(ChipId::At89s8252))};
  for (const BitTiming& t : timings) {
    CableFixture f;
    std::uint8_t in[3] = {};
    f.cable.Exchange(frame, in, t);
    std::vector<LineLevels> written;
    for (std::uint8_t w : f.port.Writes()) written.push_back({(w & 0x01) != 0, (w & 0x04) != 0});
    LinePlan plan;
    EXPECT_EQ(Pairs(written), Pairs(plan.FrameLevels(frame, t.keptLowNs > 0)))
        << "kept low phase " << t.keptLowNs;
  }
}

TEST(TickDelay, LargestCountWaitsItsFullTime) {
  CableFixture f;
  const auto before = f.clock.NowNs();
  f.cable.Wait(TicksToNs(30000));
  const double exactNs = 30000.0 * 1e9 / 1193182.0;  // 25.1428 ms
  EXPECT_GE(static_cast<double>(f.clock.NowNs() - before), exactNs);
  EXPECT_LT(static_cast<double>(f.clock.NowNs() - before), exactNs + 1.0);
}

}  // namespace
}  // namespace torvane
