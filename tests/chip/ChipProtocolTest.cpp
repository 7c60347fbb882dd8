// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <vector>

#include "app/OutcomeTally.h"
#include "chip/ChipProtocol.h"
#include "chip/HostCable.h"
#include "clock/VirtualClock.h"
#include "port/lpt/LptLines.h"
#include "tests/support/ProtocolProbe.h"
#include "tests/support/RecordingInterface.h"
#include "tests/support/RecordingPort.h"

namespace torvane {
namespace {

using testing::RecordingInterface;
using testing::RecordingPort;

// The protocol on the host's cable over a recorded port, its steps reported
// as an operation's would be.
struct ProtocolFixture {
  VirtualClock clock;
  RecordingPort port{clock};
  LptLines lines{port};
  HostCable cable{lines, clock};
  std::atomic<bool> stop{false};
  RecordingInterface ui;
  StatusText status;
  OutcomeTally tally;
  OpRequest request;
  ChipProtocol real{cable, stop};
  testing::ProtocolProbe protocol{real, [this] { return request; }, {status, ui, tally}};
  void UseConnectionMode(std::uint8_t mode) {
    request.cable.variant = testing::VariantOfMode(mode);
  }
};

struct StartCase {
  const char* name;
  std::uint8_t connectionMode;
  std::vector<std::uint8_t> writes;  // up to the end of the RST pulse
};

class StartProgrammingLatch : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartProgrammingLatch, DrivesStartValuesAndResetPulse) {
  const StartCase& c = GetParam();
  ProtocolFixture f;
  f.UseConnectionMode(c.connectionMode);
  f.protocol.StartProgramming();
  const auto writes = f.port.Writes();
  ASSERT_GE(writes.size(), c.writes.size());
  EXPECT_EQ(std::vector<std::uint8_t>(writes.begin(), writes.begin() + c.writes.size()), c.writes);
  const auto events = f.port.Events();
  EXPECT_EQ(events[1].atNs - events[0].atNs, MillisToNs(1));
  EXPECT_EQ(events[2].atNs - events[1].atNs, MillisToNs(30));
  EXPECT_EQ(events[3].atNs - events[2].atNs, TicksToNs(10));
  EXPECT_EQ(events[4].atNs - events[3].atNs, MillisToNs(10));
  EXPECT_EQ(events[5].atNs - events[4].atNs, MillisToNs(25));
}

INSTANTIATE_TEST_SUITE_P(BothCables, StartProgrammingLatch,
                         ::testing::Values(StartCase{"Wire", 1, {0x80, 0x82, 0x82, 0x80, 0x82}},
                                           StartCase{"Driver", 0, {0x87, 0x07, 0x07, 0x07, 0x05}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ResetAndEnable, NoAnswerGivesBoxThenTextThenFlag) {
  ProtocolFixture f;
  f.port.statusValue = 0x20;          // MISO stuck high in Wire Mode
  f.protocol.OperationFailed = true;  // left over from an earlier failure
  f.protocol.StartProgramming();
  // 32 frames of 24 bits, 4 accesses per bit, after 5 start writes.
  EXPECT_EQ(f.port.Events().size(), 5u + 32u * 24u * 4u);
  EXPECT_EQ(f.ui.Calls(), (std::vector<std::string>{
                              "error box: Fatal error:\n\nCould not initialize device !!!\n\n",
                              "status: Could not initialize device !!!"}));
  EXPECT_EQ(f.protocol.OperationFailed, true);
  EXPECT_EQ(f.status.Get(), "Could not initialize device !!!");
}

TEST(EndProgramming, LeavesIdleValueEvenWhenEnableFails) {
  for (std::uint8_t mode : {0, 1}) {
    ProtocolFixture f;
    f.UseConnectionMode(mode);
    f.port.statusValue = 0x00;
    f.protocol.EndProgramming();
    EXPECT_EQ(f.protocol.OperationFailed, true);
    EXPECT_EQ(f.port.Writes().back(), 0x80);
    EXPECT_EQ(f.port.releases, 1);
  }
}

TEST(StartProgramming, PortThatCannotBeClaimedFailsTheOperation) {
  ProtocolFixture f;
  f.port.claimError = "No permission to use /dev/parport0. Add your user to group lp.";
  f.protocol.StartProgramming();
  EXPECT_EQ(f.protocol.OperationFailed, true);
  EXPECT_TRUE(f.port.Events().empty());
  EXPECT_EQ(f.ui.Calls(),
            (std::vector<std::string>{
                "error box: Fatal error:\n\nNo permission to use /dev/parport0. Add your user to "
                "group lp.\n\n",
                "status: No permission to use /dev/parport0. Add your user to group lp."}));
}

TEST(ChipCommands, FrameBytesOfTheExamples) {
  EXPECT_EQ(ReadCodeFrame(0x7FF), (Frame{0x39, 0xFF, 0x00}));
  EXPECT_EQ(WriteCodeFrame(0x0100, 0x12), (Frame{0x0A, 0x00, 0x12}));
  EXPECT_EQ(ReadDataFrame(0x3F), (Frame{0x05, 0x3F, 0x00}));
  EXPECT_EQ(WriteDataFrame(0, 0xAA), (Frame{0x06, 0x00, 0xAA}));
  EXPECT_EQ(ReadCodeFrame(0x1FFF), (Frame{0xF9, 0xFF, 0x00}));
  EXPECT_EQ(WriteDataFrame(0x7FF, 1), (Frame{0x3E, 0xFF, 0x01}));
  EXPECT_EQ(WriteLockBitsFrame(2), (Frame{0xAC, 0xDF, 0x00}));
}

}  // namespace
}  // namespace torvane
