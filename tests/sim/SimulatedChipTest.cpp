// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "chip/ChipOperations.h"
#include "image/ImageBuffer.h"
#include "sim/SimulatedChip.h"
#include "tests/sim/SimRig.h"

namespace torvane {
namespace {

using testing::PinDriver;
using testing::PinWaits;
using testing::SimRig;
using testing::SimSteps;

std::string AllViolations(const SimulatedChip& chip) {
  std::string text;
  for (const auto& v : chip.Violations()) text += v.what + "\n";
  return text;
}

class SimProtocol : public ::testing::TestWithParam<bool> {};

TEST_P(SimProtocol, FramesThroughEitherCableKeepEveryWait) {
  SimRig rig(GetParam());
  rig.protocol.StartProgramming();
  ASSERT_EQ(rig.protocol.OperationFailed, false);
  rig.protocol.SendFrame(WriteCodeFrame(0x0100, 0x12));
  rig.protocol.WaitNs(ChipModelFor(ChipId::At89s8252).codeWriteNs);
  EXPECT_EQ(rig.protocol.SendFrame(ReadCodeFrame(0x0100)), 0x12);
  rig.protocol.SendFrame(WriteDataFrame(0x3F, 0xAA));
  rig.protocol.WaitNs(ChipModelFor(ChipId::At89s8252).dataWriteNs);
  EXPECT_EQ(rig.protocol.SendFrame(ReadDataFrame(0x3F)), 0xAA);
  rig.protocol.EndProgramming();

  EXPECT_EQ(rig.protocol.OperationFailed, false);
  EXPECT_EQ(rig.chip.ViolationCount(), 0u) << AllViolations(rig.chip);
  EXPECT_EQ(rig.chip.Code(0x0100), 0x12);
  EXPECT_EQ(rig.chip.Data(0x3F), 0xAA);
  EXPECT_EQ(rig.chip.FrameCount(), 6u);
  EXPECT_EQ(rig.chip.EnableFrameCount(), 2u);
  EXPECT_EQ(rig.port.DataRegister(0x378), 0x80);
}

// Operations back to back, as a Write job with erase and protect runs them,
// after the start-up idle value: the idle levels of either cable must not
// count against the next operation.
TEST_P(SimProtocol, WholeOperationsBackToBackKeepEveryWait) {
  SimRig rig(GetParam());
  ImageBuffer image;
  for (unsigned i = 0; i < ImageBuffer::kSize; ++i) image.Set(i, static_cast<std::uint8_t>(i * 7));
  SimSteps ops(rig, image);
  ASSERT_TRUE(rig.IdleLines());

  ops.EraseChip();
  ops.WriteCodeMemory(40, ImageBuffer::kCodeOffset);
  ops.WriteDataMemory(20, ImageBuffer::kDataOffset);
  ops.ProtectChip();
  ops.ReadCodeMemory(4, ImageBuffer::kCodeOffset);

  EXPECT_EQ(rig.protocol.FailureCount, 0u);
  EXPECT_EQ(rig.chip.ViolationCount(), 0u) << AllViolations(rig.chip);
  EXPECT_EQ(rig.chip.Code(39), static_cast<std::uint8_t>(39 * 7));
  EXPECT_EQ(rig.chip.Data(19), static_cast<std::uint8_t>((ImageBuffer::kDataOffset + 19) * 7));
  EXPECT_EQ(rig.chip.Code(40), 0xFF);
  EXPECT_EQ(rig.chip.LockBits(), 0x07);
  EXPECT_EQ(image.Get(0), 0xFF);  // read back through lock bits 1 and 2
}

INSTANTIATE_TEST_SUITE_P(SimCables, SimProtocol, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Driver" : "Wire"; });

TEST(SimEnable, LateChipGetsExactlyAsManyAttemptsAfterEachResetPulse) {
  SimRig rig;
  SimFaults faults;
  faults.lateEnableAttempt = 3;
  rig.chip.SetFaults(faults);
  rig.protocol.StartProgramming();
  EXPECT_EQ(rig.protocol.OperationFailed, false);
  EXPECT_EQ(rig.chip.EnableFrameCount(), 3u);
  rig.protocol.EndProgramming();
  EXPECT_EQ(rig.protocol.OperationFailed, false);
  EXPECT_EQ(rig.chip.EnableFrameCount(), 6u);
  EXPECT_TRUE(rig.ui.CallsStartingWith("error box").empty());
  EXPECT_EQ(rig.chip.ViolationCount(), 0u) << AllViolations(rig.chip);
}

TEST(SimEnable, MissingChipGetsAllAttemptsAndFails) {
  for (auto noChip : {SimFaults::NoChip::MisoHigh, SimFaults::NoChip::MisoLow}) {
    SimRig rig;
    SimFaults faults;
    faults.noChip = noChip;
    rig.chip.SetFaults(faults);
    rig.protocol.StartProgramming();
    EXPECT_EQ(rig.protocol.OperationFailed, true);
    EXPECT_EQ(rig.chip.FrameCount(), 32u);
    EXPECT_EQ(rig.ui.CallsStartingWith("error box").size(), 1u);
  }
}

TEST(SimEnable, VanishedChipAnswersNothingAndExecutesNothing) {
  SimRig rig;
  rig.chip.SetCode(5, 0x42);
  SimFaults faults;
  faults.vanishAfterFrames = 2;
  rig.chip.SetFaults(faults);
  rig.protocol.StartProgramming();  // frame 1
  EXPECT_EQ(rig.protocol.SendFrame(ReadCodeFrame(5)), 0x42);
  rig.protocol.SendFrame(WriteCodeFrame(5, 0x00));
  rig.protocol.WaitNs(ChipModelFor(ChipId::At89s8252).codeWriteNs);
  EXPECT_EQ(rig.protocol.SendFrame(ReadCodeFrame(5)), 0xFF);
  rig.protocol.EndProgramming();
  EXPECT_EQ(rig.protocol.OperationFailed, true);
  EXPECT_EQ(rig.chip.Code(5), 0x42);
}

// Frames through the pins directly: commands count only after Programming
// Enable, and each reset pulse takes that away again.
TEST(SimMemory, CommandsNeedEnableAfterEachResetPulse) {
  VirtualClock clock;
  SimulatedChip chip(clock);
  PinDriver pins(chip, clock, PinWaits{});
  pins.Reset();
  pins.Frame(WriteCodeFrame(1, 0x11));
  clock.WaitNs(pins.Waits().codeWrite);
  EXPECT_EQ(pins.Frame(ProgrammingEnableFrame()), ChipModelFor(ChipId::At89s8252).enableAnswer);
  pins.Reset();
  pins.Frame(WriteCodeFrame(2, 0x22));
  clock.WaitNs(pins.Waits().codeWrite);
  EXPECT_EQ(pins.Frame(ReadCodeFrame(2)), 0x00);
  pins.Frame(ProgrammingEnableFrame());
  EXPECT_EQ(pins.Frame(ReadCodeFrame(2)), 0xFF);
  EXPECT_EQ(chip.Code(1), 0xFF);
  EXPECT_EQ(chip.Code(2), 0xFF);
  EXPECT_EQ(chip.ViolationCount(), 0u) << AllViolations(chip);
}

TEST(SimMemory, FullAddressRangesReachTheirOwnCells) {
  SimRig rig;
  rig.protocol.StartProgramming();
  const std::pair<unsigned, std::uint8_t> code[] = {{0x1FFF, 0x01}, {0x0FFF, 0x02}, {0x07FF, 0x03}};
  const std::pair<unsigned, std::uint8_t> data[] = {{0x7FF, 0x04}, {0x3FF, 0x05}, {0x0FF, 0x06}};
  for (auto [a, v] : code) {
    rig.protocol.SendFrame(WriteCodeFrame(a, v));
    rig.protocol.WaitNs(ChipModelFor(ChipId::At89s8252).codeWriteNs);
  }
  for (auto [a, v] : data) {
    rig.protocol.SendFrame(WriteDataFrame(a, v));
    rig.protocol.WaitNs(ChipModelFor(ChipId::At89s8252).dataWriteNs);
  }
  for (auto [a, v] : code) EXPECT_EQ(rig.protocol.SendFrame(ReadCodeFrame(a)), v) << a;
  for (auto [a, v] : data) EXPECT_EQ(rig.protocol.SendFrame(ReadDataFrame(a)), v) << a;
  rig.protocol.EndProgramming();
  for (auto [a, v] : code) EXPECT_EQ(rig.chip.Code(a), v);
  for (auto [a, v] : data) EXPECT_EQ(rig.chip.Data(a), v);
  EXPECT_EQ(rig.chip.Code(0x1FFF & 0x7FF), 0x03);  // no aliasing below the top bits
}

TEST(SimMemory, ReadBeforeTheWriteIsDoneShowsBit7InvertedAndAViolation) {
  SimRig rig;
  rig.protocol.StartProgramming();
  rig.protocol.SendFrame(WriteCodeFrame(0x20, 0x12));
  EXPECT_EQ(rig.protocol.SendFrame(ReadCodeFrame(0x20)), 0x92);
  ASSERT_EQ(rig.chip.ViolationCount(), 1u);
  EXPECT_NE(rig.chip.Violations()[0].what.find("after a code write frame"), std::string::npos);
  rig.protocol.WaitNs(ChipModelFor(ChipId::At89s8252).codeWriteNs);
  EXPECT_EQ(rig.protocol.SendFrame(ReadCodeFrame(0x20)), 0x12);
  EXPECT_EQ(rig.chip.Code(0x20), 0x12);
}

// A write replaces the byte whole, with no AND of old and new bits.
TEST(SimMemory, WriteReplacesTheWholeByte) {
  SimRig rig;
  rig.chip.SetCode(3, 0x0F);
  rig.protocol.StartProgramming();
  rig.protocol.SendFrame(WriteCodeFrame(3, 0xF0));
  rig.protocol.WaitNs(ChipModelFor(ChipId::At89s8252).codeWriteNs);
  EXPECT_EQ(rig.protocol.SendFrame(ReadCodeFrame(3)), 0xF0);
}

struct ReadFaultCase {
  const char* name;
  SimFaults faults;
  std::uint8_t code10, code11, data5;  // read back; stored are 0x5A, 0x5A, 0x3C
};
void PrintTo(const ReadFaultCase& c, std::ostream* os) {
  *os << c.name;
}

class SimReadFaults : public ::testing::TestWithParam<ReadFaultCase> {};

TEST_P(SimReadFaults, ReadBackAsTheFaultSays) {
  const ReadFaultCase& c = GetParam();
  SimRig rig;
  rig.chip.SetCode(0x10, 0x5A);
  rig.chip.SetCode(0x11, 0x5A);
  rig.chip.SetData(5, 0x3C);
  rig.chip.SetFaults(c.faults);
  rig.protocol.StartProgramming();
  ASSERT_EQ(rig.protocol.OperationFailed, false);
  EXPECT_EQ(rig.protocol.SendFrame(ReadCodeFrame(0x10)), c.code10);
  EXPECT_EQ(rig.protocol.SendFrame(ReadCodeFrame(0x11)), c.code11);
  EXPECT_EQ(rig.protocol.SendFrame(ReadDataFrame(5)), c.data5);
}

SimFaults BadCode() {
  SimFaults f;
  f.badCodeCell = 0x10;
  return f;
}
SimFaults BadData() {
  SimFaults f;
  f.badDataCell = 5;
  return f;
}
SimFaults Inverted() {
  SimFaults f;
  f.inverted = true;
  return f;
}

INSTANTIATE_TEST_SUITE_P(
    SimFaultCases, SimReadFaults,
    ::testing::Values(ReadFaultCase{"None", {}, 0x5A, 0x5A, 0x3C},
                      ReadFaultCase{"BadCodeCell", BadCode(), 0x5B, 0x5A, 0x3C},
                      ReadFaultCase{"BadDataCell", BadData(), 0x5A, 0x5A, 0x3D},
                      ReadFaultCase{"Inverted", Inverted(), 0xA5, 0xA5, 0xC3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimMemory, LockBitsBlockWritesThenReadsUntilChipErase) {
  SimRig rig;
  rig.chip.SetCode(7, 0x77);
  rig.chip.SetData(7, 0x66);
  rig.protocol.StartProgramming();
  const auto writeBoth = [&](std::uint8_t v) {
    rig.protocol.SendFrame(WriteCodeFrame(7, v));
    rig.protocol.WaitNs(ChipModelFor(ChipId::At89s8252).codeWriteNs);
    rig.protocol.SendFrame(WriteDataFrame(7, v));
    rig.protocol.WaitNs(ChipModelFor(ChipId::At89s8252).dataWriteNs);
  };
  const auto lock = [&](int which) {
    rig.protocol.SendFrame(WriteLockBitsFrame(which));
    rig.protocol.WaitNs(ChipModelFor(ChipId::At89s8252).lockNs);
  };

  lock(2);  // lock bit 3 alone changes nothing here
  EXPECT_EQ(rig.chip.LockBits(), 0x04);
  lock(0);
  writeBoth(0x00);
  EXPECT_EQ(rig.protocol.SendFrame(ReadCodeFrame(7)), 0x77);
  EXPECT_EQ(rig.protocol.SendFrame(ReadDataFrame(7)), 0x66);
  lock(1);
  EXPECT_EQ(rig.chip.LockBits(), 0x07);
  EXPECT_EQ(rig.protocol.SendFrame(ReadCodeFrame(7)), 0xFF);
  EXPECT_EQ(rig.protocol.SendFrame(ReadDataFrame(7)), 0xFF);
  EXPECT_EQ(rig.chip.Code(7), 0x77);

  rig.protocol.SendFrame(ChipEraseFrame());
  rig.protocol.WaitNs(ChipModelFor(ChipId::At89s8252).eraseNs);
  EXPECT_EQ(rig.chip.LockBits(), 0x00);
  EXPECT_EQ(rig.chip.Code(7), 0xFF);
  EXPECT_EQ(rig.chip.Data(7), 0xFF);
  writeBoth(0x12);
  EXPECT_EQ(rig.protocol.SendFrame(ReadCodeFrame(7)), 0x12);
  EXPECT_EQ(rig.protocol.SendFrame(ReadDataFrame(7)), 0x12);
  // Lock bit 2 without lock bit 1 still lets the chip be read.
  lock(1);
  EXPECT_EQ(rig.chip.LockBits(), 0x02);
  EXPECT_EQ(rig.protocol.SendFrame(ReadCodeFrame(7)), 0x12);
  EXPECT_EQ(rig.protocol.SendFrame(ReadDataFrame(7)), 0x12);
  rig.protocol.EndProgramming();
  EXPECT_EQ(rig.chip.ViolationCount(), 0u) << AllViolations(rig.chip);
}

// A job thread drives the chip while this thread reads its counters.
TEST(SimThreads, CountersCanBeReadWhileAJobRuns) {
  SimRig rig;
  ImageBuffer image;
  SimSteps ops(rig, image);
  std::atomic<bool> done{false};
  std::thread job([&] {
    ops.ReadCodeMemory(64, 0);
    done = true;
  });
  while (!done) {
    (void)rig.chip.FrameCount();
    (void)rig.chip.Violations();
    std::this_thread::yield();
  }
  job.join();
  EXPECT_EQ(rig.chip.FrameCount(), 66u);
}

}  // namespace
}  // namespace torvane
