// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <vector>

#include "chip/ChipOperations.h"
#include "tests/support/SimulatedRig.h"

namespace torvane {
namespace {

using testing::SimulatedRig;

std::vector<unsigned> ProgressPositions(const SimulatedRig& rig, unsigned total) {
  std::vector<unsigned> out;
  const std::string prefix = "progress: " + std::to_string(total) + " ";
  for (const auto& call : rig.ui.CallsStartingWith(prefix))
    out.push_back(static_cast<unsigned>(std::stoul(call.substr(prefix.size()))));
  return out;
}

TEST(ChipOperations, ReadsBothMemoriesWithTheirProgressPositions) {
  SimulatedRig rig;
  for (unsigned a = 0; a < 2048; ++a) rig.chip.SetCode(a, static_cast<std::uint8_t>(a * 7));
  for (unsigned a = 0; a < 64; ++a) rig.chip.SetData(a, static_cast<std::uint8_t>(0xA0 ^ a));
  rig.ops.ReadCodeMemory(2048, 0);
  EXPECT_EQ(rig.status.Get(), "Finished reading 2048 code words from program flash.");
  const auto code = ProgressPositions(rig, 2048);
  ASSERT_EQ(code.size(), 64u);
  EXPECT_EQ(code[0], 0u);
  EXPECT_EQ(code[1], 16u);
  EXPECT_EQ(code[2], 64u);
  EXPECT_EQ(code.back(), 2000u);
  rig.ops.ReadDataMemory(64, 2048);
  EXPECT_EQ(rig.status.Get(), "Finished reading 64 bytes from data EEProm.");
  const auto data = ProgressPositions(rig, 64);
  ASSERT_EQ(data.size(), 64u);
  for (unsigned a = 0; a < 64; ++a) EXPECT_EQ(data[a], a);
  for (unsigned a = 0; a < 2048; ++a) ASSERT_EQ(rig.image.Get(a), static_cast<std::uint8_t>(a * 7));
  for (unsigned a = 0; a < 64; ++a) ASSERT_EQ(rig.image.Get(2048 + a), 0xA0 ^ a);
  EXPECT_EQ(rig.chip.ViolationCount(), 0u);
}

TEST(ChipOperations, WritesAndVerifiesEveryByteInBothCables) {
  for (bool driver : {false, true}) {
    SimulatedRig rig(driver);
    for (unsigned a = 0; a < 2112; ++a) rig.image.Set(a, static_cast<std::uint8_t>(a ^ 0x5A));
    rig.ops.WriteCodeMemory(2048, 0);
    EXPECT_EQ(rig.status.Get(), "Finished writing 2048 code words to program flash.");
    const auto code = ProgressPositions(rig, 2048);
    ASSERT_EQ(code.size(), 64u);
    EXPECT_EQ(code.back(), 2016u);
    rig.ops.WriteDataMemory(64, 2048);
    EXPECT_EQ(rig.status.Get(), "Finished writing 64 bytes to data EEProm.");
    EXPECT_EQ(rig.protocol.OperationFailed, false);
    for (unsigned a = 0; a < 2048; ++a)
      ASSERT_EQ(rig.chip.Code(a), static_cast<std::uint8_t>(a ^ 0x5A));
    for (unsigned a = 0; a < 64; ++a)
      ASSERT_EQ(rig.chip.Data(a), static_cast<std::uint8_t>((2048 + a) ^ 0x5A));
    EXPECT_EQ(rig.chip.ViolationCount(), 0u) << rig.chip.Violations().front().what;
    EXPECT_EQ(rig.port.Writes().back(), 0x80) << "idle value after the operation";
  }
}

TEST(ChipOperations, CountZeroStillOpensAndClosesProgramming) {
  SimulatedRig rig;
  rig.ops.ReadCodeMemory(0, 0);
  EXPECT_EQ(rig.status.Get(), "Finished reading 0 code words from program flash.");
  EXPECT_EQ(rig.chip.EnableFrameCount(), 2u);
  EXPECT_EQ(rig.chip.FrameCount(), 2u);
}

struct VerifyFailure {
  const char* name;
  const char* fault;
  bool code;
  const char* text;
  unsigned framesAfterEnable;  // write + read-back frames sent before the stop
};

class WriteVerifyFailure : public ::testing::TestWithParam<VerifyFailure> {};

TEST_P(WriteVerifyFailure, StopsAtTheFirstMismatch) {
  const VerifyFailure& c = GetParam();
  SimulatedRig rig;
  SimFaults faults;
  std::string error;
  ASSERT_TRUE(ParseSimFault(c.fault, faults, error)) << error;
  rig.Faults(faults);
  if (c.code)
    rig.ops.WriteCodeMemory(2048, 0);
  else
    rig.ops.WriteDataMemory(64, 2048);
  EXPECT_EQ(rig.status.Get(), c.text);
  EXPECT_EQ(rig.protocol.OperationFailed, true);
  // One enable frame to open, one to close, and two frames per byte tried.
  EXPECT_EQ(rig.chip.FrameCount(), 2u + c.framesAfterEnable);
  EXPECT_EQ(rig.port.Writes().back(), 0x80);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, WriteVerifyFailure,
    ::testing::Values(VerifyFailure{"BadCodeCell5", "bad-cell:code:5", true,
                                    "Error writing code word #5 to program flash.", 12},
                      VerifyFailure{"BadCodeCell100", "bad-cell:code:100", true,
                                    "Error writing code word #100 to program flash.", 202},
                      VerifyFailure{"InvertedCode", "inverted", true,
                                    "Error writing code word #0 to program flash.", 2},
                      VerifyFailure{"BadDataCell63", "bad-cell:data:63", false,
                                    "Error writing word #63 to data EEProm.", 128}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChipOperations, NoChipLeavesTheInitTextAndTheImage) {
  for (const char* fault : {"no-chip-high", "no-chip-low"}) {
    SimulatedRig rig;
    SimFaults faults;
    std::string error;
    ASSERT_TRUE(ParseSimFault(fault, faults, error));
    rig.Faults(faults);
    rig.image.FillAll(0x33);
    rig.ops.ReadCodeMemory(2048, 0);
    EXPECT_EQ(rig.status.Get(), "Could not initialize device !!!");
    EXPECT_EQ(rig.protocol.OperationFailed, true);
    EXPECT_EQ(rig.image.Get(0), 0x33);
    EXPECT_TRUE(rig.ui.CallsStartingWith("progress").empty());
    EXPECT_EQ(rig.ui.CallsStartingWith("error box").size(), 1u);
    EXPECT_EQ(rig.chip.FrameCount(), 32u);
  }
}

TEST(ChipOperations, EndProgrammingFailingAfterAGoodReadIsReportedButIdles) {
  SimulatedRig rig;
  SimFaults faults;
  // Opening enable frame plus 16 reads, then the chip goes away.
  faults.vanishAfterFrames = 17;
  rig.Faults(faults);
  rig.ops.ReadCodeMemory(16, 0);
  EXPECT_EQ(rig.protocol.OperationFailed, true);
  // A chip that answered at the opening is not a wrong chip: the box has
  // no advice about choosing another.
  EXPECT_EQ(
      rig.ui.CallsStartingWith("error box"),
      std::vector<std::string>{"error box: Fatal error:\n\nCould not initialize device !!!\n\n"});
  // The error is the last text: no completion text follows the failure.
  EXPECT_EQ(rig.status.Get(), "Could not initialize device !!!");
  EXPECT_EQ(rig.port.Writes().back(), 0x80);
}

TEST(ChipOperations, EraseAndProtectShowTheirTextsAndPause) {
  SimulatedRig rig;
  rig.chip.SetCode(3, 0x12);
  const auto before = rig.clock.NowNs();
  rig.ops.EraseChip();
  EXPECT_EQ(rig.chip.Code(3), 0xFF);
  EXPECT_EQ(rig.ui.Calls().back(), "status: Chip erase procedure finished.");
  EXPECT_GE(rig.clock.NowNs() - before, MillisToNs(1000) + TicksToNs(30000));
  const auto beforeProtect = rig.clock.NowNs();
  rig.ops.ProtectChip();
  EXPECT_EQ(rig.chip.LockBits(), 0x07);
  EXPECT_EQ(rig.ui.Calls().back(), "status: Chip protect procedure finished.");
  EXPECT_GE(rig.clock.NowNs() - beforeProtect, MillisToNs(1000) + 3 * TicksToNs(10000));
  // A protected chip takes no new code until it is erased again.
  rig.image.Set(0, 0x00);
  rig.ops.WriteCodeMemory(1, 0);
  EXPECT_EQ(rig.protocol.OperationFailed, true);
  EXPECT_EQ(rig.chip.ViolationCount(), 0u);
}

}  // namespace
}  // namespace torvane
