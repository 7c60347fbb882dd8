// SPDX-License-Identifier: GPL-2.0-or-later
// The bridge cable's host side against the host-built board in memory, with
// the simulated chip on the board's pins.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port/TracingPort.h"
#include "port/bridge/BridgeCable.h"
#include "tests/support/BoardStream.h"
#include "tests/support/CableJob.h"

namespace torvane::testing {
namespace {

const std::vector<std::uint8_t> kValues = {0x12, 0x80, 0x7F, 0x00, 0xFF, 0xC3};

struct Rig {
  explicit Rig(BoardStream::Board board = BoardStream::Board::Bridge) {
    auto owned = std::make_unique<BoardStream>(bridge, board);
    stream = owned.get();
    cable = BridgeCable::Connect(std::move(owned), {"/dev/ttyACM0", "", "", "", ""}, error);
  }
  std::vector<std::uint8_t> Job(bool fast = false, std::uint32_t hz = 12'000'000) {
    bridge.chip.SetBoard({hz, 2'500'000});
    bridge.chip.ExpectProgramWaits(!fast);
    return WriteAndReadBack(*cable, fast, hz, 0x200, kValues, jobError);
  }

  SimulatedBridge bridge;
  BoardStream* stream = nullptr;
  std::string error;
  std::unique_ptr<BridgeCable> cable;
  std::string jobError;
};

TEST(BridgeCableTest, ConnectsToABoardThatSaysHello) {
  Rig rig;
  ASSERT_NE(rig.cable, nullptr) << rig.error;
  EXPECT_EQ(rig.cable->Info().name, "Torvane bridge");
  EXPECT_EQ(rig.cable->Info().firmwareVersion, "1.1.0");
  EXPECT_EQ(rig.cable->Info().port, "/dev/ttyACM0");
}

TEST(BridgeCableTest, ABoardWithoutOurHelloIsRefusedWithAText) {
  struct Case {
    BoardStream::Board board;
    std::vector<std::string> says;
  };
  const Case cases[] = {
      {BoardStream::Board::Silent, {"does not answer as a Torvane bridge", "avrdude -c arduino"}},
      {BoardStream::Board::Foreign, {"another sketch", "-U flash:w:"}},
      {BoardStream::Board::OldFirmware, {"runs bridge firmware 0.9.0", "needs firmware 1.1.0"}},
      // The same protocol, but the fast timings' phases unpadded on its timer.
      {BoardStream::Board::OlderFirmware,
       {"runs bridge firmware 1.0.0 (protocol 1)", "needs firmware 1.1.0"}},
  };
  for (const Case& c : cases) {
    Rig rig(c.board);
    EXPECT_EQ(rig.cable, nullptr);
    for (const std::string& s : c.says)
      EXPECT_NE(rig.error.find(s), std::string::npos) << rig.error;
    EXPECT_FALSE(rig.bridge.hardware.Driven());
  }
}

std::vector<std::string> ExpectedTrace(const std::vector<SimulatedBridgeHardware::PinEvent>& pins) {
  std::vector<std::string> lines;
  for (const auto& e : pins)
    lines.push_back(TracingPort::FormatLine(
        static_cast<std::int64_t>(bridge::BoardTicksToNs(e.tick - pins.front().tick)), e.write,
        e.write ? 0x378 : 0x379,
        static_cast<std::uint8_t>(e.write ? 0x80 | e.value : (e.value ? 0x7F : 0x5F))));
  return lines;
}

class BridgeCableJobTest : public ::testing::TestWithParam<bool> {};

// A job through the cable writes and reads back within the chip's rules, and
// the trace expanded from the board's stamps is exactly the pin changes and
// samples the board made.
TEST_P(BridgeCableJobTest, WritesReadsAndTracesThePinsExactly) {
  const bool fast = GetParam();
  Rig rig;
  ASSERT_NE(rig.cable, nullptr) << rig.error;
  std::vector<std::string> trace;
  rig.cable->SetTraceSink([&](std::string_view line) { trace.emplace_back(line); });
  std::vector<SimulatedBridgeHardware::PinEvent> pins;
  rig.bridge.hardware.RecordPins(&pins);

  EXPECT_EQ(rig.Job(fast), kValues) << rig.jobError;
  EXPECT_EQ(rig.jobError, "");
  for (std::size_t i = 0; i < kValues.size(); ++i)
    EXPECT_EQ(rig.bridge.chip.Code(0x200 + static_cast<unsigned>(i)), kValues[i]);
  for (const auto& v : rig.bridge.chip.Violations()) ADD_FAILURE() << v.atNs << ": " << v.what;

  ASSERT_FALSE(pins.empty());
  const std::vector<std::string> expected = ExpectedTrace(pins);
  ASSERT_EQ(trace.size(), expected.size());
  for (std::size_t i = 0; i < trace.size(); ++i) ASSERT_EQ(trace[i], expected[i]) << "line " << i;
}

// A poll that outlasts its limit: the cable returns what the last frame
// read, carries on, and traces the frames it kept no answers for as well.
TEST(BridgeCableTest, APollPastItsLimitEndsTheWaitAndIsTracedExactly) {
  Rig rig;
  ASSERT_NE(rig.cable, nullptr) << rig.error;
  SimFaults faults;
  faults.slowWrite = SimFaults::SlowWrite{0x40, MillisToNs(30)};
  rig.bridge.chip.SetFaults(faults);
  rig.bridge.chip.ExpectProgramWaits(false);
  std::vector<std::string> trace;
  rig.cable->SetTraceSink([&](std::string_view line) { trace.emplace_back(line); });
  std::vector<SimulatedBridgeHardware::PinEvent> pins;
  rig.bridge.hardware.RecordPins(&pins);

  const BitTiming bits = FastBitsAt(12'000'000);
  std::string error;
  ASSERT_TRUE(rig.cable->Open({}, error)) << error;
  rig.cable->Step(LineStep::StartReady);
  rig.cable->Wait(MillisToNs(30));
  const std::uint8_t enable[3] = {0xAC, 0x53, 0x00}, write[3] = {0x02, 0x40, 0x5A},
                     read[3] = {0x01, 0x40, 0x00};
  std::uint8_t in[3];
  rig.cable->Exchange(enable, in, bits);
  rig.cable->Exchange(write, in, bits);
  const std::int64_t before = rig.bridge.clock.NowNs();
  EXPECT_NE(rig.cable->Poll(read, bits, 0x5A, MillisToNs(20)) & 0x80, 0x5A & 0x80);
  EXPECT_GE(rig.bridge.clock.NowNs() - before, MillisToNs(20));
  rig.cable->Wait(MillisToNs(15));
  EXPECT_EQ(rig.cable->Poll(read, bits, 0x5A, MillisToNs(10)), 0x5A);
  rig.cable->Wait(TicksToNs(10));
  rig.cable->Step(LineStep::Idle);
  rig.cable->Close();
  EXPECT_FALSE(rig.cable->Failed(error)) << error;
  EXPECT_TRUE(rig.bridge.chip.Violations().empty());
  EXPECT_EQ(trace, ExpectedTrace(pins));
}

INSTANTIATE_TEST_SUITE_P(Timings, BridgeCableJobTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Fast" : "Normal"; });

// Damage on the link: once is mended by sending again, twice stops the
// operation with a text; an unplugged or restarted board stops it too.
TEST(BridgeCableTest, LinkFaultsEndInARetryOrAFailure) {
  struct Case {
    const char* name;
    std::function<void(BoardStream&)> fault;
    const char* says;  // empty: the job succeeds
  };
  const Case cases[] = {
      {"request damaged once",
       [](BoardStream& s) {
         s.damageRequest = [n = 0](std::span<const std::uint8_t> r) mutable {
           return r[2] == bridge::kCmdExchange && n++ == 1;
         };
       },
       ""},
      {"answer damaged once", [](BoardStream& s) { s.damageToHost = {200}; }, ""},
      {"request damaged twice",
       [](BoardStream& s) {
         s.damageRequest = [](std::span<const std::uint8_t> r) {
           return r[2] == bridge::kCmdExchange;
         };
       },
       "garbled a message twice"},
      {"unplugged", [](BoardStream& s) { s.unplugAfter = s.Sent() + 150; }, "is gone"},
      {"restarted", [](BoardStream& s) { s.restartAfter = s.Sent() + 150; }, "restarted"},
  };
  for (const Case& c : cases) {
    Rig rig;
    ASSERT_NE(rig.cable, nullptr) << rig.error;
    c.fault(*rig.stream);
    const std::vector<std::uint8_t> read = rig.Job();
    std::string reason;
    if (*c.says == '\0') {
      EXPECT_EQ(read, kValues) << c.name << ": " << rig.jobError;
      EXPECT_FALSE(rig.cable->Failed(reason)) << c.name << ": " << reason;
    } else {
      EXPECT_NE(read, kValues) << c.name;
      EXPECT_TRUE(rig.cable->Failed(reason)) << c.name;
      EXPECT_NE(reason.find(c.says), std::string::npos) << c.name << ": " << reason;
    }
  }
}

}  // namespace
}  // namespace torvane::testing
