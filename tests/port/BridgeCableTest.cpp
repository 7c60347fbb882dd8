// SPDX-License-Identifier: GPL-2.0-or-later
// The bridge cable's host side against the host-built board in memory, with
// the simulated chip on the board's pins.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "chip/ChipOperations.h"
#include "image/ImageBuffer.h"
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
  // Reads count cells of memory into image, at the fast timing for 12 MHz
  // or the normal one.
  bool Read(Memory memory, unsigned count, ImageBuffer& image, bool fast) {
    std::atomic<bool> stop{false};
    ChipProtocol protocol(*cable, stop);
    ChipOperations ops(protocol, image, {});
    OpRequest request;
    request.cable.kind = CableKind::Bridge;
    if (fast) request.pace = FastPace(12'000'000);
    return ops.Read(memory, count, 0, request).Ok();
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
  EXPECT_EQ(rig.cable->Info().firmwareVersion, "1.6.0");
  EXPECT_EQ(rig.cable->Info().port, "/dev/ttyACM0");
}

TEST(BridgeCableTest, ABoardWithoutOurHelloIsRefusedWithAText) {
  struct Case {
    BoardStream::Board board;
    std::vector<std::string> says;
  };
  const Case cases[] = {
      {BoardStream::Board::Silent,
       {"does not answer as a Torvane bridge", "install-bridge (or with avrdude -c arduino"}},
      {BoardStream::Board::Foreign, {"another sketch", "-U flash:w:"}},
      {BoardStream::Board::OldFirmware, {"runs bridge firmware 0.9.0", "needs firmware 1.6.0"}},
      // An older firmware of the same protocol version.
      {BoardStream::Board::OlderFirmware,
       {"runs bridge firmware 1.5.0 (protocol 4)", "needs firmware 1.6.0"}},
      // This firmware's version number, another protocol's messages.
      {BoardStream::Board::OtherProtocol,
       {"runs bridge firmware 1.6.0 (protocol 5)", "needs firmware 1.6.0"}},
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

// A traced Write and Read handed to the cable as operations, which the cable
// then sends as their frames (the trace is expanded from each frame's
// stamps): the bytes land, and the trace is the board's pins exactly.
TEST_P(BridgeCableJobTest, TracedOperationsRunAsTheirFramesAndTraceThePinsExactly) {
  const bool fast = GetParam();
  Rig rig;
  ASSERT_NE(rig.cable, nullptr) << rig.error;
  rig.bridge.chip.SetBoard({12'000'000, 2'500'000});
  rig.bridge.chip.ExpectProgramWaits(!fast);
  std::vector<std::string> trace;
  rig.cable->SetTraceSink([&](std::string_view line) { trace.emplace_back(line); });
  std::vector<SimulatedBridgeHardware::PinEvent> pins;
  rig.bridge.hardware.RecordPins(&pins);
  constexpr unsigned kCount = 20;
  ImageBuffer image;
  for (unsigned a = 0; a < kCount; ++a) image.Set(a, static_cast<std::uint8_t>(a * 5 + 3));
  std::atomic<bool> stop{false};
  ChipProtocol protocol(*rig.cable, stop);
  ChipOperations ops(protocol, image, {});
  OpRequest request;
  request.cable.kind = CableKind::Bridge;
  if (fast) request.pace = FastPace(12'000'000);
  ASSERT_TRUE(ops.Erase(request).Ok());
  request.erasedInJob = true;
  ASSERT_TRUE(ops.Write(Memory::Code, kCount, 0, request).Ok());
  image.FillAll(0x00);
  ASSERT_TRUE(ops.Read(Memory::Code, kCount, 0, request).Ok());
  for (unsigned a = 0; a < kCount; ++a)
    EXPECT_EQ(image.Get(a), static_cast<std::uint8_t>(a * 5 + 3)) << "cell " << a;
  for (const auto& v : rig.bridge.chip.Violations()) ADD_FAILURE() << v.atNs << ": " << v.what;
  ASSERT_FALSE(pins.empty());
  const std::vector<std::string> expected = ExpectedTrace(pins);
  ASSERT_EQ(trace.size(), expected.size());
  for (std::size_t i = 0; i < trace.size(); ++i) ASSERT_EQ(trace[i], expected[i]) << "line " << i;
}

// A bad cell over the bridge fails the Write at that byte and no byte after
// it is written, though the cable had the next bytes' frames queued on the
// board before the bad one's read-back came back.
TEST(BridgeCableTest, ABadCellStopsTheWriteWithNothingWrittenPastIt) {
  struct Case {
    const char* name;
    bool fast;
    bool erased;
  };
  const Case cases[] = {
      {"normal", false, false},
      {"fast after an erase", true, true},
      {"fast, written where it differs", true, false},
  };
  constexpr unsigned kBad = 5, kCount = 40;
  for (const Case& c : cases) {
    Rig rig;
    ASSERT_NE(rig.cable, nullptr) << rig.error;
    rig.bridge.chip.SetBoard({12'000'000, 2'500'000});
    rig.bridge.chip.ExpectProgramWaits(!c.fast);
    SimFaults faults;
    faults.badCodeCell = kBad;
    rig.bridge.chip.SetFaults(faults);
    for (unsigned a = 0; a < kCount; ++a) rig.bridge.chip.SetCode(a, 0xFF);
    ImageBuffer image;
    for (unsigned a = 0; a < kCount; ++a) image.Set(a, static_cast<std::uint8_t>(a * 3));
    std::atomic<bool> stop{false};
    ChipProtocol protocol(*rig.cable, stop);
    ChipOperations ops(protocol, image, {});
    // Bytes past the bad one are queued before its read-back comes back.
    ASSERT_GE(rig.cable->RunAhead(), 2u);
    OpRequest request;
    request.cable.kind = CableKind::Bridge;
    if (c.fast) request.pace = FastPace(12'000'000);
    request.erasedInJob = c.erased;
    const OpResult result = ops.Write(Memory::Code, kCount, 0, request);
    EXPECT_EQ(result.outcome, OpOutcome::WriteFailed) << c.name;
    EXPECT_EQ(result.failedAddress, kBad) << c.name;
    for (unsigned a = 0; a < kBad; ++a) EXPECT_EQ(rig.bridge.chip.Code(a), a * 3) << c.name;
    for (unsigned a = kBad + 1; a < kCount; ++a)
      ASSERT_EQ(rig.bridge.chip.Code(a), 0xFF) << c.name << ": cell " << a << " was written";
    // The lines are idle again and the cable carries on.
    EXPECT_EQ(rig.bridge.hardware.Driven(), false) << c.name;
    EXPECT_TRUE(ops.Read(Memory::Code, 4, 0, request).Ok()) << c.name;
    for (const auto& v : rig.bridge.chip.Violations()) ADD_FAILURE() << c.name << ": " << v.what;
  }
}

// Each operation's steps go to the board one behind the other: the
// enable's tries and the signature are checked there, and the end of
// programming follows the last step. A check that fails stops the board by
// itself: nothing queued behind it reaches the chip, and the host tells
// what happened as it does without the chaining.
TEST(BridgeCableTest, ChainedChecksStopTheBoardThemselves) {
  enum class Op { Erase, Write, Protect };
  struct Case {
    const char* name;
    ChipId socket, chosen;
    bool fast;
    const char* fault;   // "" for none
    std::uint8_t locks;  // the chip's lock bits before
    Op op;
    OpOutcome outcome;
    bool written;  // the image's bytes are in the chip afterwards
    bool erased;   // the chip is blank afterwards
  };
  const ChipId k8252 = ChipId::At89s8252, kS51 = ChipId::At89s51, kS52 = ChipId::At89s52;
  const Case cases[] = {
      {"AT89S8252 normal write", k8252, k8252, false, "", 0, Op::Write, OpOutcome::Done, true,
       false},
      {"AT89S8252 fast write", k8252, k8252, true, "", 0, Op::Write, OpOutcome::Done, true, false},
      {"AT89S8252 erase", k8252, k8252, true, "", 0, Op::Erase, OpOutcome::Done, false, true},
      {"AT89S8252 protect", k8252, k8252, false, "", 0, Op::Protect, OpOutcome::Done, false, false},
      {"AT89S52 fast write", kS52, kS52, true, "", 0, Op::Write, OpOutcome::Done, true, false},
      {"AT89S52 erase", kS52, kS52, true, "", 0, Op::Erase, OpOutcome::Done, false, true},
      {"no chip", k8252, k8252, true, "no-chip-high", 0, Op::Write, OpOutcome::NoAnswer, false,
       false},
      {"an AT89S52 written as an AT89S51", kS52, kS51, true, "", 0, Op::Write, OpOutcome::WrongChip,
       false, false},
      // Its lock bits hide the signature: the erase goes ahead, and the
      // signature it then shows tells the chip apart.
      {"a locked AT89S52 erased as an AT89S51", kS52, kS51, true, "", 0x03, Op::Erase,
       OpOutcome::WrongChip, false, true},
  };
  constexpr unsigned kCount = 16;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    ASSERT_NE(rig.cable, nullptr) << rig.error;
    rig.bridge.chip.SetModel(c.socket);
    rig.bridge.chip.SetBoard({12'000'000, 2'500'000});
    rig.bridge.chip.ExpectProgramWaits(!c.fast);
    SimFaults faults;
    std::string error;
    if (*c.fault != '\0') {
      ASSERT_TRUE(ParseSimFault(c.fault, faults, error)) << error;
    }
    rig.bridge.chip.SetFaults(faults);
    for (unsigned a = 0; a < kCount; ++a) rig.bridge.chip.SetCode(a, static_cast<std::uint8_t>(a));
    rig.bridge.chip.SetLockBits(c.locks);
    ImageBuffer image;
    for (unsigned a = 0; a < kCount; ++a) image.Set(a, static_cast<std::uint8_t>(0xA0 + a));
    std::atomic<bool> stop{false};
    ChipProtocol protocol(*rig.cable, stop);
    ChipOperations ops(protocol, image, {});
    OpRequest request;
    request.cable.kind = CableKind::Bridge;
    request.chip = c.chosen;
    if (c.fast) request.pace = FastPace(12'000'000);
    protocol.HoldPort();
    ASSERT_TRUE(protocol.OpenAhead(request));
    const OpResult result = c.op == Op::Erase   ? ops.Erase(request)
                            : c.op == Op::Write ? ops.Write(Memory::Code, kCount, 0, request)
                                                : ops.Protect(request);
    protocol.EndHold();
    EXPECT_EQ(result.outcome, c.outcome);
    for (unsigned a = 0; a < kCount; ++a) {
      const std::uint8_t expected = c.written  ? static_cast<std::uint8_t>(0xA0 + a)
                                    : c.erased ? std::uint8_t{0xFF}
                                               : static_cast<std::uint8_t>(a);
      ASSERT_EQ(rig.bridge.chip.Code(a), expected) << "cell " << a;
    }
    if (c.op == Op::Protect) {
      EXPECT_NE(rig.bridge.chip.LockBits(), 0);
    }
    EXPECT_FALSE(rig.bridge.hardware.Driven());
    for (const auto& v : rig.bridge.chip.Violations()) ADD_FAILURE() << v.what;
  }
}

// A stop during a Write over the bridge ends it after the bytes already
// queued, each whole (written and read back), with the lines released.
TEST(BridgeCableTest, AStopFinishesTheQueuedBytesWholeAndReleasesTheLines) {
  for (const bool fast : {false, true}) {
    Rig rig;
    ASSERT_NE(rig.cable, nullptr) << rig.error;
    rig.bridge.chip.SetBoard({12'000'000, 2'500'000});
    rig.bridge.chip.ExpectProgramWaits(!fast);
    constexpr unsigned kCount = 200, kStopAt = 64;
    for (unsigned a = 0; a < kCount; ++a) rig.bridge.chip.SetCode(a, 0xFF);
    ImageBuffer image;
    for (unsigned a = 0; a < kCount; ++a) image.Set(a, static_cast<std::uint8_t>(a | 0x01));
    std::atomic<bool> stop{false};
    ChipProtocol protocol(*rig.cable, stop);
    ChipOperations ops(protocol, image, [&](std::uint16_t, unsigned done) {
      if (done >= kStopAt) stop = true;
    });
    OpRequest request;
    request.cable.kind = CableKind::Bridge;
    if (fast) request.pace = FastPace(12'000'000);
    request.erasedInJob = true;
    EXPECT_EQ(ops.Write(Memory::Code, kCount, 0, request).outcome, OpOutcome::Stopped);
    unsigned written = 0;
    for (unsigned a = 0; a < kCount; ++a) {
      const std::uint8_t cell = rig.bridge.chip.Code(a);
      EXPECT_TRUE(cell == 0xFF || cell == image.Get(a)) << "cell " << a;
      written += cell != 0xFF ? 1u : 0u;
    }
    EXPECT_GT(written, kStopAt);
    EXPECT_LE(written, kStopAt + 1 + rig.cable->RunAhead());
    EXPECT_FALSE(rig.bridge.hardware.Driven());
    for (const auto& v : rig.bridge.chip.Violations()) ADD_FAILURE() << v.what;
  }
}

// A stop while the board only says it is busy ends the operation as stopped
// at once (its busy messages stand for 50 ms of its time each, the grace for
// 2 s of them), not as a board that is stuck; no failure is told.
TEST(BridgeCableTest, AStopDuringABoardThatIsOnlyBusyEndsTheOperationAsStopped) {
  for (const bool fast : {false, true}) {
    Rig rig;
    ASSERT_NE(rig.cable, nullptr) << rig.error;
    rig.bridge.chip.SetBoard({12'000'000, 2'500'000});
    std::atomic<bool> stop{false};
    constexpr std::size_t kStopAtBusy = 3;
    rig.stream->busyAfter = rig.stream->Sent() + 150;
    rig.stream->onBusy = [&] {
      if (rig.stream->busySent == kStopAtBusy) stop = true;
    };
    ImageBuffer image;
    ChipProtocol protocol(*rig.cable, stop);
    ChipOperations ops(protocol, image, {});
    OpRequest request;
    request.cable.kind = CableKind::Bridge;
    if (fast) request.pace = FastPace(12'000'000);
    const OpResult result = ops.Read(Memory::Code, 4096, 0, request);
    EXPECT_EQ(result.outcome, OpOutcome::Stopped) << fast << ": " << result.portError;
    EXPECT_TRUE(result.portError.empty()) << fast << ": " << result.portError;
    EXPECT_TRUE(result.touched) << fast;
    EXPECT_GE(rig.stream->busySent, kStopAtBusy) << fast;
    EXPECT_LE(rig.stream->busySent, kStopAtBusy + 4) << fast;
  }
}

// A Read's frames go to the board in runs: every cell's answer lands in its
// own place, across the runs' ends and the short last one, at both timings.
// At the fast timing the board clocks a run in counted frames, during which
// it keeps what the serial port brings in a 256-byte buffer (a byte every
// 160 ticks at the most): none lasts longer than kMostCountedTicks, so that
// the host's stream cannot overrun it.
TEST(BridgeCableTest, BatchedReadsGiveEachCellItsOwnAnswer) {
  for (const bool fast : {false, true}) {
    Rig rig;
    ASSERT_NE(rig.cable, nullptr) << rig.error;
    rig.bridge.chip.SetBoard({12'000'000, 2'500'000});
    rig.bridge.chip.ExpectProgramWaits(!fast);
    constexpr unsigned kCount = 2 * bridge::kMaxRunFrames + 13;  // two runs and a bit
    for (unsigned a = 0; a < kCount; ++a)
      rig.bridge.chip.SetCode(a, static_cast<std::uint8_t>(a * 37 + 11));
    ImageBuffer image;
    std::vector<SimulatedBridgeHardware::PinEvent> pins;
    rig.bridge.hardware.RecordPins(&pins);
    const std::size_t framesBefore = rig.bridge.chip.FrameCount();
    EXPECT_TRUE(rig.Read(Memory::Code, kCount, image, fast));
    if (fast) {
      // The longest stretch of SCK rises a bit apart (54 ticks, 62 at a
      // byte's end): the reads went out together. No counted frame of it
      // outlasts what the board's serial input holds.
      std::uint32_t runStart = 0, lastRise = 0, longest = 0;
      std::uint8_t lines = 0;
      for (const auto& e : pins) {
        if (!e.write) continue;
        if ((e.value & bridge::kLineSck) && !(lines & bridge::kLineSck)) {
          if (lastRise == 0 || e.tick - lastRise > 80) runStart = e.tick;
          lastRise = e.tick;
          longest = std::max(longest, lastRise - runStart);
        }
        lines = e.value;
      }
      EXPECT_GT(longest, 8000u) << "the reads went one by one";
      EXPECT_LE(rig.bridge.hardware.LongestCountedTicks(), bridge::kMostCountedTicks);
    }
    for (unsigned a = 0; a < kCount; ++a)
      EXPECT_EQ(image.Get(a), static_cast<std::uint8_t>(a * 37 + 11)) << "cell " << a;
    // Each cell one instruction for the chip, however the frames travelled.
    EXPECT_GE(rig.bridge.chip.FrameCount() - framesBefore, kCount);
    for (const auto& v : rig.bridge.chip.Violations()) ADD_FAILURE() << v.what;
  }
}

// A memory's reads go to the board together even when they are few: the
// short first run that starts an idle board does not wait for its answer to
// come back before the rest is sent (the board would sit idle meanwhile).
TEST(BridgeCableTest, AShortMemorysRunsReachTheBoardBeforeAnyOfTheirAnswers) {
  Rig rig;
  ASSERT_NE(rig.cable, nullptr) << rig.error;
  rig.bridge.chip.SetBoard({12'000'000, 2'500'000});
  constexpr unsigned kCount = 64;
  for (unsigned a = 0; a < kCount; ++a)
    rig.bridge.chip.SetData(a, static_cast<std::uint8_t>(a + 1));
  ImageBuffer image;
  EXPECT_TRUE(rig.Read(Memory::Data, kCount, image, true));
  const std::vector<std::size_t>& runs = rig.stream->RunsAfter();
  ASSERT_GE(runs.size(), 2u);
  for (std::size_t r : runs) EXPECT_EQ(r, runs.front()) << "a run waited for an answer";
  for (unsigned a = 0; a < kCount; ++a)
    EXPECT_EQ(image.Get(a), static_cast<std::uint8_t>(a + 1)) << "cell " << a;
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
      // Each recovery is mended on its own: the retry is the oldest
      // request's, not the job's.
      {"requests damaged once each, far apart",
       [](BoardStream& s) {
         s.damageRequest = [n = 0](std::span<const std::uint8_t> r) mutable {
           if (r[2] != bridge::kCmdExchange) return false;
           ++n;
           return n == 2 || n == 6;
         };
       },
       ""},
      // The board reports a request out of order: not executed, mended as a
      // damaged one.
      {"request out of order once",
       [](BoardStream& s) {
         s.renumberRequest = [n = 0](std::span<const std::uint8_t> r) mutable {
           return r[2] == bridge::kCmdExchange && n++ == 2;
         };
       },
       ""},
      // An answer half a second late is within the second of grace.
      {"answer late by half a second",
       [](BoardStream& s) {
         s.lateAfter = [n = 0](std::span<const std::uint8_t> r) mutable {
           return r[2] == bridge::kCmdExchange && n++ == 3 ? 10 : 0;
         };
       },
       ""},
      // During a recovery only the answer to its own hello counts.
      {"stale hello during a recovery",
       [](BoardStream& s) {
         s.staleHelloOnResync = true;
         s.damageToHost = {200};
       },
       ""},
      {"unplugged", [](BoardStream& s) { s.unplugAfter = s.Sent() + 150; }, "is gone"},
      {"restarted", [](BoardStream& s) { s.restartAfter = s.Sent() + 150; }, "restarted"},
      // Its busy messages stand for 50 ms of its time each: past the
      // request's time and the grace it is taken for stuck.
      {"busy for ever", [](BoardStream& s) { s.busyAfter = s.Sent() + 150; },
       "busy for far longer"},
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

// The board may be silent for its request's own time plus a second: a long
// wait's silence is no lost board, a short one's of the same length is.
TEST(BridgeCableTest, SilenceIsJudgedAgainstTheRequestsOwnBoardTime) {
  struct Case {
    std::int64_t waitNs;
    bool fails;
  };
  const Case cases[] = {{MillisToNs(800), false}, {MillisToNs(1), true}};
  for (const Case& c : cases) {
    Rig rig;
    ASSERT_NE(rig.cable, nullptr) << rig.error;
    // 1.5 s of silence after the wait.
    rig.stream->lateAfter = [](std::span<const std::uint8_t> r) {
      return r[2] == bridge::kCmdWait ? 30 : 0;
    };
    std::string error;
    ASSERT_TRUE(rig.cable->Open(CableSession{}, error)) << error;
    rig.cable->Wait(c.waitNs);
    rig.cable->Close();
    std::string reason;
    EXPECT_EQ(rig.cable->Failed(reason), c.fails) << c.waitNs << ": " << reason;
    if (c.fails) {
      EXPECT_NE(reason.find("stopped answering"), std::string::npos) << reason;
    }
  }
}

}  // namespace
}  // namespace torvane::testing
