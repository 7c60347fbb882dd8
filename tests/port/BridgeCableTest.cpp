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
    bridge.chip.FollowProgramSpeed([fast] { return fast; });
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
  EXPECT_EQ(rig.cable->Info().firmwareVersion, "1.0.0");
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
      {BoardStream::Board::OldFirmware, {"runs bridge firmware 0.9.0", "needs firmware 1.0.0"}},
  };
  for (const Case& c : cases) {
    Rig rig(c.board);
    EXPECT_EQ(rig.cable, nullptr);
    for (const std::string& s : c.says)
      EXPECT_NE(rig.error.find(s), std::string::npos) << rig.error;
    EXPECT_FALSE(rig.bridge.hardware.Driven());
  }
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
  std::vector<std::string> expected;
  for (const auto& e : pins)
    expected.push_back(TracingPort::FormatLine(
        static_cast<std::int64_t>(bridge::BoardTicksToNs(e.tick - pins.front().tick)), e.write,
        e.write ? 0x378 : 0x379,
        static_cast<std::uint8_t>(e.write ? 0x80 | e.value : (e.value ? 0x7F : 0x5F))));
  ASSERT_EQ(trace.size(), expected.size());
  for (std::size_t i = 0; i < trace.size(); ++i) ASSERT_EQ(trace[i], expected[i]) << "line " << i;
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
