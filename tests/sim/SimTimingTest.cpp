// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include "chip/BitTimings.h"
#include "chip/ChipCommands.h"
#include "tests/sim/SimRig.h"

namespace torvane {
namespace {

using testing::PinDriver;
using testing::PinWaits;
using testing::SimRig;

// One session of every kind of frame, then a second reset pulse and enable,
// so that each wait of the protocol comes up at least once.
void RunSession(SimulatedChip& chip, VirtualClock& clock, const PinWaits& w,
                bool clockInReset = false) {
  PinDriver pins(chip, clock, w);
  if (clockInReset) {
    pins.Drive(false, true, false);
    clock.WaitNs(MillisToNs(1));
    pins.Drive(false, false, false);
  }
  pins.Reset();
  EXPECT_EQ(pins.Frame(ProgrammingEnableFrame()), ChipModelFor(ChipId::At89s8252).enableAnswer);
  pins.Frame(WriteCodeFrame(0x123, 0x5A));
  clock.WaitNs(w.codeWrite);
  pins.Frame(ReadCodeFrame(0x123));
  pins.Frame(WriteDataFrame(0x45, 0xA5));
  clock.WaitNs(w.dataWrite);
  pins.Frame(ReadDataFrame(0x45));
  pins.Frame(WriteLockBitsFrame(2));
  clock.WaitNs(w.lockBit);
  pins.Frame(ChipEraseFrame());
  clock.WaitNs(w.erase);
  pins.Reset();
  pins.Frame(ProgrammingEnableFrame());
}

TEST(SimTiming, ExactWaitsAreNoViolation) {
  VirtualClock clock;
  SimulatedChip chip(clock);
  RunSession(chip, clock, PinWaits{});
  EXPECT_EQ(chip.FrameCount(), 8u);
  EXPECT_EQ(chip.ViolationCount(), 0u);
}

struct ShortWaitCase {
  const char* name;
  void (*shorten)(PinWaits&);
  const char* expected;  // part of the first violation's text
};
void PrintTo(const ShortWaitCase& c, std::ostream* os) {
  *os << c.name;
}

class SimTimingShortWait : public ::testing::TestWithParam<ShortWaitCase> {};

// Each wait one nanosecond short of the chip's minimum is caught.
TEST_P(SimTimingShortWait, IsReported) {
  const ShortWaitCase& c = GetParam();
  VirtualClock clock;
  SimulatedChip chip(clock);
  PinWaits w;
  c.shorten(w);
  RunSession(chip, clock, w);
  ASSERT_GT(chip.ViolationCount(), 0u);
  EXPECT_NE(chip.Violations()[0].what.find(c.expected), std::string::npos)
      << chip.Violations()[0].what;
}

INSTANTIATE_TEST_SUITE_P(
    SimWaits, SimTimingShortWait,
    ::testing::Values(ShortWaitCase{"MosiSetup", [](PinWaits& w) { --w.setup; }, "SCK rose"},
                      ShortWaitCase{"SckHigh", [](PinWaits& w) { --w.high; }, "MISO read"},
                      ShortWaitCase{"SckLow", [](PinWaits& w) { --w.low; }, "after SCK fell"},
                      ShortWaitCase{"RstHold", [](PinWaits& w) { --w.sckToRst; }, "RST fell"},
                      ShortWaitCase{"ResetPulse", [](PinWaits& w) { --w.pulse; }, "reset pulse of"},
                      ShortWaitCase{"Settle", [](PinWaits& w) { --w.settle; }, "after RST rose"},
                      // After a busy frame the next bit's SCK rise (one set-up after
                      // the wait), or RST's fall that ends the session (one hold after
                      // it), must not come before the chip is done.
                      ShortWaitCase{"CodeWrite", [](PinWaits& w) { w.codeWrite -= w.setup + 1; },
                                    "code write frame"},
                      ShortWaitCase{"DataWrite", [](PinWaits& w) { w.dataWrite -= w.setup + 1; },
                                    "data write frame"},
                      ShortWaitCase{"LockBit", [](PinWaits& w) { w.lockBit -= w.setup + 1; },
                                    "lock bit write frame"},
                      ShortWaitCase{"ChipErase", [](PinWaits& w) { w.erase -= w.sckToRst + 1; },
                                    "chip erase frame"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimTiming, ClockInResetIsReported) {
  VirtualClock clock;
  SimulatedChip chip(clock);
  RunSession(chip, clock, PinWaits{}, true);
  ASSERT_EQ(chip.ViolationCount(), 1u);
  EXPECT_EQ(chip.Violations()[0].what, "SCK rose while RST was low");
}

// Through the program's own link: one tick short after a code write, with
// the time it happened.
TEST(SimTiming, ViolationTellsTimesAndWhen) {
  SimRig rig;
  rig.protocol.StartProgramming();
  rig.protocol.SendFrame(WriteCodeFrame(1, 0x12));
  // The next frame's first bit rises one set-up after its MOSI is set.
  rig.protocol.WaitNs(ChipModelFor(ChipId::At89s8252).codeWriteNs - TicksToNs(1) -
                      kNormalBitTiming.setupNs);
  const std::int64_t late = rig.clock.NowNs() + kNormalBitTiming.setupNs;
  rig.protocol.SendFrame(ReadCodeFrame(1));
  ASSERT_EQ(rig.chip.ViolationCount(), 1u);
  const TimingViolation v = rig.chip.Violations()[0];
  EXPECT_EQ(v.what, "SCK rose 2.932 ms after a code write frame (needs 2.933 ms)");
  EXPECT_EQ(v.atNs, late);
  rig.chip.ClearViolations();
  EXPECT_EQ(rig.chip.ViolationCount(), 0u);
}

// During the wait after a busy frame the chip clocks nothing in: a line that
// moves alone is no violation, the next bit's rise is, however many writes
// came between.
struct BusyWaitCase {
  const char* name;
  ChipId chip;
  std::int64_t mosiAtNs;   // after the erase frame, MOSI alone moves
  std::int64_t frameAtNs;  // the next frame begins
  std::size_t violations;
};
void PrintTo(const BusyWaitCase& c, std::ostream* os) {
  *os << c.name;
}

class SimTimingBusyWait : public ::testing::TestWithParam<BusyWaitCase> {};

TEST_P(SimTimingBusyWait, IsJudgedAtTheNextBit) {
  const BusyWaitCase& c = GetParam();
  VirtualClock clock;
  SimulatedChip chip(clock);
  chip.SetModel(c.chip);
  const ChipModel& m = ChipModelFor(c.chip);
  PinWaits w;
  PinDriver pins(chip, clock, w);
  pins.Reset();
  const std::uint8_t erase[] = {0xAC, m.eraseSecond, 0x00, 0x00};
  for (unsigned i = 0; i < m.frameBytes; ++i) pins.Byte(erase[i]);
  const std::int64_t end = clock.NowNs();
  clock.WaitNs(c.mosiAtNs);
  pins.Drive(true, false, true);
  clock.WaitNs(c.frameAtNs - c.mosiAtNs);
  for (unsigned i = 0; i < m.frameBytes; ++i) pins.Byte(i == 0 ? 0xAC : m.enableSecond);
  EXPECT_GE(clock.NowNs() - end, c.frameAtNs);
  ASSERT_EQ(chip.ViolationCount(), c.violations);
  if (c.violations != 0) {
    EXPECT_NE(chip.Violations()[0].what.find("SCK rose"), std::string::npos)
        << chip.Violations()[0].what;
  }
}

INSTANTIATE_TEST_SUITE_P(
    SimWaits, SimTimingBusyWait,
    ::testing::Values(
        BusyWaitCase{"MosiAloneEarly_AT89S8252", ChipId::At89s8252, MillisToNs(1), TicksToNs(30000),
                     0},
        BusyWaitCase{"MosiAloneEarly_AT89S52", ChipId::At89s52, MillisToNs(1), MillisToNs(500), 0},
        BusyWaitCase{"FrameMidWait_AT89S8252", ChipId::At89s8252, MillisToNs(1), MillisToNs(13), 1},
        BusyWaitCase{"FrameMidWait_AT89S52", ChipId::At89s52, MillisToNs(1), MillisToNs(270), 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace torvane
