// SPDX-License-Identifier: GPL-2.0-or-later
// The bridge firmware's command handling and shifter, built for the host,
// with the simulated chip on its pins and virtual time as its timer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "chip/BitTimings.h"
#include "chip/ChipCommands.h"
#include "firmware/BridgeProtocol.h"
#include "firmware/MessageDecoder.h"
#include "port/bridge/BridgeTiming.h"
#include "tests/support/SimulatedBridge.h"

namespace torvane::testing {
namespace {

using namespace torvane::bridge;

struct Answer {
  std::uint8_t command;
  std::uint8_t sequence;
  std::vector<std::uint8_t> payload;
};

// Speaks the protocol to the host-built board byte by byte.
class BoardClient {
 public:
  explicit BoardClient(SimulatedBridge& b) : b_(b) {}

  std::vector<Answer> SendRaw(const std::vector<std::uint8_t>& bytes) {
    b_.Receive(bytes.data(), bytes.size());
    return Collect();
  }
  std::vector<std::uint8_t> Encode(std::uint8_t command, std::uint8_t sequence,
                                   const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> out(kMaxMessage + kMaxPayload);
    out.resize(EncodeMessage(out.data(), command, sequence, payload.data(),
                             static_cast<std::uint8_t>(payload.size())));
    return out;
  }
  // One request with the next sequence number; its single answer.
  Answer Request(std::uint8_t command, const std::vector<std::uint8_t>& payload = {}) {
    const std::vector<Answer> answers = SendRaw(Encode(command, sequence_++, payload));
    EXPECT_EQ(answers.size(), 1u);
    return answers.empty() ? Answer{} : answers.front();
  }
  std::vector<Answer> Collect() {
    std::vector<Answer> answers;
    for (std::uint8_t byte : b_.hardware.TakeSent())
      if (decoder_.Feed(byte) != MessageDecoder::kMessage) {
      } else if (decoder_.Command() == kCmdBusy) {
        ++signsOfLife_;
      } else {
        answers.push_back({decoder_.Command(),
                           decoder_.Sequence(),
                           {decoder_.Payload(), decoder_.Payload() + decoder_.Length()}});
      }
    return answers;
  }
  // The board's signs of life during long waits, taken so far.
  int SignsOfLife() const { return signsOfLife_; }
  std::uint8_t NextSequence() const { return sequence_; }

  void Step(std::uint8_t step) { ExpectAnswered(Request(kCmdStep, {step}), kCmdStep); }
  void SetLine(std::uint8_t line, bool high) {
    ExpectAnswered(Request(kCmdSetLine, {line, static_cast<std::uint8_t>(high)}), kCmdSetLine);
  }
  void Wait(std::int64_t ns) {
    std::vector<std::uint8_t> p(4);
    PutU32(p.data(), NsToBoardTicks(static_cast<std::uint64_t>(ns)));
    ExpectAnswered(Request(kCmdWait, p), kCmdWait);
  }
  std::vector<std::uint8_t> Exchange(const std::vector<std::uint8_t>& frame, const TickTiming& t) {
    std::vector<std::uint8_t> p(kTimingSize);
    PutTiming(p.data(), t);
    p.insert(p.end(), frame.begin(), frame.end());
    const Answer a = Request(kCmdExchange, p);
    ExpectAnswered(a, kCmdExchange);
    if (a.payload.size() != 8 + frame.size()) return {};
    return {a.payload.begin() + 8, a.payload.end()};
  }
  Answer Poll(const std::vector<std::uint8_t>& frame, const TickTiming& t, std::uint8_t expected,
              std::int64_t limitNs) {
    std::vector<std::uint8_t> p(kTimingSize + 5);
    PutTiming(p.data(), t);
    p[kTimingSize] = expected;
    PutU32(p.data() + kTimingSize + 1, NsToBoardTicks(static_cast<std::uint64_t>(limitNs)));
    p.insert(p.end(), frame.begin(), frame.end());
    const Answer a = Request(kCmdPoll, p);
    ExpectAnswered(a, kCmdPoll);
    return a;
  }

  // Reset pulse and Programming Enable, as the chip operations do them.
  void EnterProgramming(const TickTiming& t) {
    ExpectAnswered(Request(kCmdOpen), kCmdOpen);
    Step(kStepStartPower);
    Wait(MillisToNs(1));
    Step(kStepStartReady);
    Wait(MillisToNs(30));
    SetLine(kLineCodeSck, false);
    Wait(TicksToNs(10));
    SetLine(kLineCodeRst, false);
    Wait(MillisToNs(10));
    SetLine(kLineCodeRst, true);
    Wait(MillisToNs(25));
    const Frame enable = ProgrammingEnableFrame();
    EXPECT_EQ(Exchange({enable.b1, enable.b2, enable.b3}, t)[2],
              ChipModelFor(ChipId::At89s8252).enableAnswer);
  }

  static void ExpectAnswered(const Answer& a, std::uint8_t command) {
    EXPECT_EQ(a.command, command | kAnswerBit)
        << "error " << (a.payload.empty() ? -1 : a.payload[0]);
  }

 private:
  SimulatedBridge& b_;
  MessageDecoder decoder_;
  std::uint8_t sequence_ = 0;
  int signsOfLife_ = 0;
};

std::vector<std::uint8_t> Bytes(const Frame& f) {
  return {f.b1, f.b2, f.b3};
}

const BitTiming kNormal = kNormalBitTiming;

BitTiming FastAt(std::uint32_t hz) {
  return FastBitTimingFor(hz);
}

class BridgeBoardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bridge.board.Start();
    const std::vector<Answer> hello = client.Collect();
    ASSERT_EQ(hello.size(), 1u);
    EXPECT_EQ(hello[0].command, kCmdHello | kAnswerBit);
  }

  SimulatedBridge bridge;
  BoardClient client{bridge};
};

// The CRC the board computes a byte at a time is the wire's CRC-16
// (polynomial 0x1021, start 0xFFFF), which older firmware speaks too.
TEST(BridgeProtocolTest, CrcIsTheWiresCrc16) {
  std::uint16_t crc = kCrcStart;
  for (const char c : std::string("123456789")) crc = CrcUpdate(crc, static_cast<std::uint8_t>(c));
  EXPECT_EQ(crc, 0x29B1);
}

// A message's payload taken from a ring in stretches (as the board takes in
// bytes that piled up), across the ring's wrap and in pieces of any size,
// decodes to what a byte at a time gives; a damaged byte is still caught.
TEST(BridgeProtocolTest, APayloadTakenFromARingInStretchesDecodesAsByteByByte) {
  std::uint8_t payload[kMaxPayload];
  for (unsigned i = 0; i < sizeof payload; ++i) payload[i] = static_cast<std::uint8_t>(i * 7 + 3);
  std::uint8_t wire[kMaxMessage];
  const std::uint16_t n = EncodeMessage(wire, kCmdRun, 9, payload, sizeof payload);
  for (const bool damaged : {false, true}) {
    for (const std::uint16_t piece : {1, 5, 64, 300}) {
      constexpr std::uint16_t kMask = 255;
      std::uint8_t ring[kMask + 1];
      MessageDecoder decoder;
      std::uint16_t head = 200, tail = 200;  // wraps within the message
      MessageDecoder::Result result = MessageDecoder::kNothing;
      for (std::uint16_t sent = 0; sent < n && result == MessageDecoder::kNothing;) {
        for (std::uint16_t k = 0; k < piece && sent < n; ++k, ++sent) {
          ring[head] = static_cast<std::uint8_t>(wire[sent] ^ (damaged && sent == 40 ? 1 : 0));
          head = static_cast<std::uint16_t>((head + 1) & kMask);
        }
        while (tail != head && result == MessageDecoder::kNothing) {
          tail = decoder.FeedPayload(ring, tail, head, kMask);
          if (tail == head) break;
          result = decoder.Feed(ring[tail]);
          tail = static_cast<std::uint16_t>((tail + 1) & kMask);
        }
      }
      if (damaged) {
        EXPECT_EQ(result, MessageDecoder::kCrcError) << piece;
        continue;
      }
      ASSERT_EQ(result, MessageDecoder::kMessage) << piece;
      EXPECT_EQ(decoder.Command(), kCmdRun);
      EXPECT_EQ(decoder.Sequence(), 9);
      ASSERT_EQ(decoder.Length(), sizeof payload);
      EXPECT_TRUE(std::equal(payload, payload + sizeof payload, decoder.Payload())) << piece;
    }
  }
}

TEST_F(BridgeBoardTest, HelloNamesTheBoardAndItsVersions) {
  const Answer a = client.Request(kCmdHello);
  ASSERT_GE(a.payload.size(), 6u);
  EXPECT_EQ(a.payload[0], kProtocolVersion);
  EXPECT_EQ(a.payload[1], kFirmwareMajor);
  EXPECT_EQ(a.payload[4], kWindow);
  EXPECT_EQ(a.payload[5], kMaxPayload);
  EXPECT_EQ(std::string(a.payload.begin() + 6, a.payload.end()), kBoardName);
  EXPECT_FALSE(bridge.hardware.Driven()) << "the lines stay released until Open";
}

struct TimingCase {
  const char* name;
  bool fast;
  std::uint32_t crystalHz;
};

class BridgeJobTest : public BridgeBoardTest, public ::testing::WithParamInterface<TimingCase> {};

// Write, poll and read back at the job's timing: the chip takes the data and
// sees no wait cut short.
TEST_P(BridgeJobTest, WritesPollsAndReadsWithinTheChipsRules) {
  const TimingCase c = GetParam();
  bridge.chip.SetBoard({c.crystalHz, 2'500'000});
  bridge.chip.ExpectProgramWaits(!c.fast);
  const TickTiming t = BridgeTicks(c.fast ? FastAt(c.crystalHz) : kNormal);
  client.EnterProgramming(t);

  const std::uint8_t values[] = {0x5A, 0xA5, 0x00};
  for (unsigned i = 0; i < 3; ++i) {
    client.Exchange(Bytes(WriteCodeFrame(0x123 + i, values[i])), t);
    if (c.fast) {
      const Answer a = client.Poll(Bytes(ReadCodeFrame(0x123 + i)), t, values[i], MillisToNs(10));
      ASSERT_EQ(a.payload.size(), 11u + 3u * a.payload[10]);
      EXPECT_EQ(a.payload.back(), values[i]);
      EXPECT_GT(GetU16(&a.payload[8]), 1u) << "the write cycle takes more than one frame";
    } else {
      client.Wait(ChipModelFor(ChipId::At89s8252).codeWriteNs);
    }
  }
  // Two frames in one exchange: a frame may have any length.
  const Frame r0 = ReadCodeFrame(0x123), r1 = ReadCodeFrame(0x124);
  const std::vector<std::uint8_t> both =
      client.Exchange({r0.b1, r0.b2, r0.b3, r1.b1, r1.b2, r1.b3}, t);
  ASSERT_EQ(both.size(), 6u);
  EXPECT_EQ(both[2], 0x5A);
  EXPECT_EQ(both[5], 0xA5);
  EXPECT_EQ(client.Exchange(Bytes(ReadCodeFrame(0x125)), t)[2], 0x00);
  if (c.fast) client.Wait(TicksToNs(10));
  client.Step(kStepIdle);
  BoardClient::ExpectAnswered(client.Request(kCmdClose), kCmdClose);

  EXPECT_EQ(bridge.chip.Code(0x123), 0x5A);
  EXPECT_EQ(bridge.chip.Code(0x124), 0xA5);
  EXPECT_FALSE(bridge.hardware.Driven());
  const auto violations = bridge.chip.Violations();
  for (const auto& v : violations) ADD_FAILURE() << v.atNs << ": " << v.what;
}

INSTANTIATE_TEST_SUITE_P(Timings, BridgeJobTest,
                         ::testing::Values(TimingCase{"Normal", false, 12'000'000},
                                           TimingCase{"Fast3MHz", true, 3'000'000},
                                           TimingCase{"Fast12MHz", true, 12'000'000},
                                           TimingCase{"Fast24MHz", true, 24'000'000}),
                         [](const auto& info) { return std::string(info.param.name); });

// A cell whose write outlasts the limit: the poll gives up once the limit has
// passed, after exactly one more frame, and says what that frame read.
TEST_F(BridgeBoardTest, PollEndsWithOneFrameAfterTheLimit) {
  SimFaults faults;
  faults.slowWrite = SimFaults::SlowWrite{0x40, MillisToNs(50)};
  bridge.chip.SetFaults(faults);
  bridge.chip.ExpectProgramWaits(false);
  const TickTiming t = BridgeTicks(FastAt(12'000'000));
  client.EnterProgramming(t);
  client.Exchange(Bytes(WriteCodeFrame(0x40, 0x11)), t);

  const std::int64_t before = bridge.clock.NowNs();
  const Answer a = client.Poll(Bytes(ReadCodeFrame(0x40)), t, 0x11, MillisToNs(20));
  const std::int64_t took = bridge.clock.NowNs() - before;
  ASSERT_EQ(a.payload.size(), 11u + 3u * a.payload[10]);
  EXPECT_NE(a.payload.back() & 0x80, 0x11 & 0x80);
  const unsigned frames = GetU16(&a.payload[8]);
  const std::int64_t frameNs = took / frames;
  EXPECT_GE(took, MillisToNs(20) + frameNs / 2);
  EXPECT_LT(took, MillisToNs(20) + 2 * frameNs + 1000);
  EXPECT_LT(a.payload[10], frames) << "a long poll keeps only the answers that fit";
  EXPECT_TRUE(bridge.chip.Violations().empty());
}

// Right after a frame a wait counts from the frame's end, so the host's turn
// costs no time of its own, and a request that comes in during the wait runs
// as soon as it is over.
TEST_F(BridgeBoardTest, AWaitAfterAFrameCountsFromItsEnd) {
  const TickTiming t = BridgeTicks(kNormal);
  client.EnterProgramming(t);
  client.Exchange(Bytes(WriteCodeFrame(0x10, 0x5A)), t);
  const std::int64_t frameEnd = bridge.clock.NowNs();
  bridge.clock.WaitNs(MillisToNs(1));  // the host's turn
  const std::uint32_t waitTicks = NsToBoardTicks(static_cast<std::uint64_t>(MillisToNs(3)));
  std::vector<std::uint8_t> wait(4), read(kTimingSize);
  PutU32(wait.data(), waitTicks);
  PutTiming(read.data(), t);
  const Frame r = ReadCodeFrame(0x10);
  read.insert(read.end(), {r.b1, r.b2, r.b3});
  std::vector<std::uint8_t> both = client.Encode(kCmdWait, client.NextSequence(), wait);
  const std::vector<std::uint8_t> second =
      client.Encode(kCmdExchange, static_cast<std::uint8_t>(client.NextSequence() + 1), read);
  both.insert(both.end(), second.begin(), second.end());
  const std::vector<Answer> answers = client.SendRaw(both);
  ASSERT_EQ(answers.size(), 2u);
  BoardClient::ExpectAnswered(answers[0], kCmdWait);
  BoardClient::ExpectAnswered(answers[1], kCmdExchange);
  const std::uint32_t waitStart = GetU32(answers[0].payload.data());
  const std::uint32_t frameStart = GetU32(answers[1].payload.data());
  EXPECT_EQ(frameStart - waitStart, waitTicks + kFrameLeadTicks);
  // The read frame ended the wait, the lead and its bits after the write
  // frame's end: the host's turn is not in it.
  const std::uint32_t readTicks = 24u * (t.setup + t.high + t.afterFall);
  EXPECT_LE(
      bridge.clock.NowNs() - frameEnd,
      static_cast<std::int64_t>(BoardTicksToNs(waitTicks + kFrameLeadTicks + readTicks + 64)));
  EXPECT_TRUE(bridge.chip.Violations().empty());
}

// A checked frame whose answer's last byte is not the expected one holds the
// board: what the host queued behind it is refused without a line change
// until it resumes the board; a check that passes holds nothing.
TEST_F(BridgeBoardTest, AFailedCheckHoldsBackWhatFollowsUntilResumed) {
  const TickTiming t = BridgeTicks(kNormal);
  client.EnterProgramming(t);
  bridge.chip.SetCode(0x10, 0x5A);
  // whole: a poll of the whole byte (an enable's tries), at most 5 frames;
  // frames: how many it clocks.
  struct Case {
    const char* name;
    bool poll, whole;
    std::uint8_t expected;
    bool held;
    unsigned frames;
  };
  const Case cases[] = {
      {"read that matches", false, false, 0x5A, false, 1},
      {"read that differs", false, false, 0x5B, true, 1},
      {"poll that matches", true, false, 0x5A, false, 1},
      {"poll whose bit 7 matches but not the rest", true, false, 0x5B, true, 1},
      {"whole-byte poll that matches", true, true, 0x5A, false, 1},
      {"whole-byte poll that never matches", true, true, 0x5B, true, 5},
  };
  const Frame r = ReadCodeFrame(0x10);
  for (const Case& c : cases) {
    TickTiming checked = t;
    checked.flags = static_cast<std::uint8_t>(checked.flags | kCheckAnswer);
    if (c.whole) checked.flags = static_cast<std::uint8_t>(checked.flags | kMatchWhole);
    std::vector<std::uint8_t> p(kTimingSize);
    PutTiming(p.data(), checked);
    p.push_back(c.expected);
    if (c.whole)
      p.insert(p.end(), {5, 0, 0, 0});
    else if (c.poll)
      p.insert(p.end(), {0x40, 0x42, 0x0F, 0x00});  // 1 ms
    p.insert(p.end(), {r.b1, r.b2, r.b3});
    const std::size_t framesBefore = bridge.chip.FrameCount();
    const Answer first = client.Request(c.poll ? kCmdPoll : kCmdExchange, p);
    BoardClient::ExpectAnswered(first, c.poll ? kCmdPoll : kCmdExchange);
    EXPECT_EQ(bridge.chip.FrameCount() - framesBefore, c.frames) << c.name;
    const std::uint64_t writes = bridge.hardware.Writes();
    std::vector<std::uint8_t> read(kTimingSize);
    PutTiming(read.data(), t);
    read.insert(read.end(), {r.b1, r.b2, r.b3});
    const Answer behind[] = {client.Request(kCmdExchange, read),
                             client.Request(kCmdSetLine, {kLineCodeMosi, 1})};
    const std::uint8_t commands[] = {kCmdExchange, kCmdSetLine};
    for (int i = 0; i < 2; ++i) {
      if (c.held) {
        EXPECT_EQ(behind[i].command, kCmdError) << c.name;
        EXPECT_EQ(behind[i].payload.empty() ? 0 : behind[i].payload[0], kErrHeld) << c.name;
      } else {
        EXPECT_EQ(behind[i].command, commands[i] | kAnswerBit) << c.name;
      }
    }
    if (c.held) {
      EXPECT_EQ(bridge.hardware.Writes(), writes) << c.name;
      BoardClient::ExpectAnswered(client.Request(kCmdResume), kCmdResume);
    }
    client.SetLine(kLineCodeMosi, false);
  }
  for (const auto& v : bridge.chip.Violations()) ADD_FAILURE() << v.atNs << ": " << v.what;
}

// A program writes its cells one after another, each read back after its
// write cycle (waited for or polled), within the chip's rules; it stops at
// the first read-back that differs, says how far it got and what that read
// answered, writes nothing after it and holds the board.
TEST_F(BridgeBoardTest, AProgramWritesItsCellsAndStopsAtTheFirstThatFails) {
  struct Case {
    const char* name;
    bool fast;
    int failing;  // the entry that expects another byte, or -1
  };
  const Case cases[] = {
      {"waits, all pass", false, -1},
      {"waits, the third fails", false, 2},
      {"polls, all pass", true, -1},
      {"polls, the first fails", true, 0},
  };
  for (const Case& c : cases) {
    SimulatedBridge bridge;
    BoardClient client{bridge};
    bridge.board.Start();
    client.Collect();
    bridge.chip.SetBoard({12'000'000, 2'500'000});
    bridge.chip.ExpectProgramWaits(!c.fast);
    const TickTiming t = BridgeTicks(c.fast ? FastAt(12'000'000) : kNormal);
    client.EnterProgramming(t);
    for (unsigned a = 0; a < 5; ++a) bridge.chip.SetCode(0x300 + a, 0xFF);

    std::vector<std::uint8_t> p(kProgramFixed);
    PutTiming(p.data(), t);
    p[kTimingSize] = c.fast ? kProgramPoll : kProgramWait;
    PutU32(p.data() + kTimingSize + 1,
           NsToBoardTicks(static_cast<std::uint64_t>(
               c.fast ? MillisToNs(10) : ChipModelFor(ChipId::At89s8252).codeWriteNs)));
    p[kTimingSize + 5] = 3;
    for (unsigned k = 0; k < 5; ++k) {
      const auto d = static_cast<std::uint8_t>(0x11 * (k + 1));
      const auto write = Bytes(WriteCodeFrame(0x300 + k, d));
      const auto read = Bytes(ReadCodeFrame(0x300 + k));
      p.insert(p.end(), write.begin(), write.end());
      p.insert(p.end(), read.begin(), read.end());
      p.push_back(static_cast<int>(k) == c.failing ? static_cast<std::uint8_t>(d ^ 0x01) : d);
    }
    const Answer a = client.Request(kCmdProgram, p);
    BoardClient::ExpectAnswered(a, kCmdProgram);
    ASSERT_EQ(a.payload.size(), 6u) << c.name;
    const unsigned done = c.failing < 0 ? 5u : static_cast<unsigned>(c.failing);
    EXPECT_EQ(a.payload[4], done) << c.name;
    EXPECT_EQ(a.payload[5], 0x11 * (c.failing < 0 ? 5 : c.failing + 1)) << c.name;
    for (unsigned k = 0; k < 5; ++k)
      EXPECT_EQ(bridge.chip.Code(0x300 + k), k <= done && k < 5 ? 0x11 * (k + 1) : 0xFF)
          << c.name << ": cell " << k;
    const Answer next = client.Request(kCmdSetLine, {kLineCodeMosi, 1});
    EXPECT_EQ(next.command, c.failing < 0 ? kCmdSetLine | kAnswerBit : kCmdError) << c.name;
    for (const auto& v : bridge.chip.Violations()) ADD_FAILURE() << c.name << ": " << v.what;
  }
}

// A long wait also sends a sign of life every 50 ms, so that a host can
// tell a slow board from a dead one.
TEST_F(BridgeBoardTest, WaitsAtLeastTheTimeAskedToTheTick) {
  for (const std::uint32_t ticks : {1u, 2u, 15u, 16000u, 65536u, 1'000'000u, 4'000'000u}) {
    std::vector<std::uint8_t> p(4);
    PutU32(p.data(), ticks);
    const std::int64_t before = bridge.clock.NowNs();
    const int signs = client.SignsOfLife();
    BoardClient::ExpectAnswered(client.Request(kCmdWait, p), kCmdWait);
    // None in the wait's last stretch, which runs on the timer alone.
    const int expected = ticks > 1024 ? static_cast<int>((ticks - 1024) / kBusyEveryTicks) : 0;
    EXPECT_EQ(client.SignsOfLife() - signs, expected) << ticks;
    const std::int64_t took = bridge.clock.NowNs() - before;
    EXPECT_GE(took, static_cast<std::int64_t>(BoardTicksToNs(ticks))) << ticks;
    EXPECT_LE(took, static_cast<std::int64_t>(BoardTicksToNs(ticks + 1))) << ticks;
  }
}

// Requests the board must refuse: each is answered with its error and the
// expected sequence number, drives no line, and the next good request runs.
// A program's polls learn when the write cycles end: after the first cell
// each is read back about once, right after its cycle; a cell whose cycle
// is longer is polled on to its end, and one that outlasts the limit fails.
TEST_F(BridgeBoardTest, AProgramsPollsLearnWhenTheWriteCyclesEnd) {
  bridge.chip.SetBoard({12'000'000, 2'500'000});
  bridge.chip.ExpectProgramWaits(false);
  SimFaults faults;
  faults.slowWrite = SimFaults::SlowWrite{0x405, MillisToNs(4)};
  bridge.chip.SetFaults(faults);
  const TickTiming t = BridgeTicks(FastAt(12'000'000));
  client.EnterProgramming(t);
  auto program = [&](unsigned from, unsigned count, std::int64_t limitNs) {
    std::vector<std::uint8_t> p(kProgramFixed);
    PutTiming(p.data(), t);
    p[kTimingSize] = kProgramPoll;
    PutU32(p.data() + kTimingSize + 1, NsToBoardTicks(static_cast<std::uint64_t>(limitNs)));
    p[kTimingSize + 5] = 3;
    for (unsigned a = from; a < from + count; ++a) {
      const auto write = Bytes(WriteCodeFrame(a, static_cast<std::uint8_t>(a)));
      const auto read = Bytes(ReadCodeFrame(a));
      p.insert(p.end(), write.begin(), write.end());
      p.insert(p.end(), read.begin(), read.end());
      p.push_back(static_cast<std::uint8_t>(a));
    }
    const std::size_t before = bridge.chip.FrameCount();
    const Answer a = client.Request(kCmdProgram, p);
    EXPECT_EQ(a.command, kCmdProgram | kAnswerBit);
    return std::pair{a.payload.size() == 6 ? a.payload[4] : -1, bridge.chip.FrameCount() - before};
  };
  const auto [firstDone, firstFrames] = program(0x400, 1, MillisToNs(10));
  EXPECT_EQ(firstDone, 1);
  EXPECT_GT(firstFrames, 10u) << "the first cell is polled from its write on";
  for (unsigned a = 0x401; a < 0x405; ++a)
    EXPECT_LE(program(a, 1, MillisToNs(10)).second, 3u) << "cell " << a;
  const auto [slowDone, slowFrames] = program(0x405, 2, MillisToNs(10));
  EXPECT_EQ(slowDone, 2) << "the longer cycle is polled to its end";
  EXPECT_GT(slowFrames, 4u);
  // The cycles are as before the long one again: soon each cell takes its
  // cycle and little more.
  std::int64_t lastNs = 0;
  for (unsigned a = 0x407; a < 0x40F; ++a) {
    const std::int64_t before = bridge.clock.NowNs();
    EXPECT_EQ(program(a, 1, MillisToNs(10)).first, 1);
    lastNs = bridge.clock.NowNs() - before;
  }
  EXPECT_LT(lastNs, 2'900'000);
  EXPECT_EQ(program(0x40F, 1, MillisToNs(1)).first, 0) << "a cycle past the limit fails";
  for (unsigned a = 0x400; a < 0x40F; ++a) EXPECT_EQ(bridge.chip.Code(a), a & 0xFF);
  for (const auto& v : bridge.chip.Violations()) ADD_FAILURE() << v.what;
}

// A program's request at the normal timing: frame length n, entry bytes
// after the fixed part (all zero).
std::vector<std::uint8_t> ProgramOf(std::uint8_t n, std::size_t entryBytes,
                                    std::uint8_t mode = kProgramWait) {
  std::vector<std::uint8_t> p(kProgramFixed + entryBytes);
  PutTiming(p.data(), BridgeTicks(kNormal));
  p[kTimingSize] = mode;
  p[kTimingSize + 5] = n;
  return p;
}

TEST_F(BridgeBoardTest, RefusesBadRequestsAndCarriesOn) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::uint8_t error;
  };
  std::vector<std::uint8_t> damaged = client.Encode(kCmdStep, 0, {kStepStartReady});
  damaged[4] ^= 0x01;
  const std::vector<Case> cases = {
      {"damaged", damaged, kErrCrc},
      {"out of order", client.Encode(kCmdStep, 7, {kStepStartReady}), kErrOutOfOrder},
      {"step before open", client.Encode(kCmdStep, 0, {kStepStartReady}), kErrNotOpen},
      {"line before open", client.Encode(kCmdSetLine, 1, {kLineCodeRst, 1}), kErrNotOpen},
      {"too long", {kSync, kMaxPayload + 1, kCmdWait, 2}, kErrTooLong},
      {"unknown command", client.Encode(0x42, 2, {}), kErrBadRequest},
      {"bad step", client.Encode(kCmdStep, 3, {9}), kErrBadRequest},
      {"exchange without frame", client.Encode(kCmdExchange, 4, std::vector<std::uint8_t>(9)),
       kErrBadRequest},
      {"wait without time", client.Encode(kCmdWait, 5, {1, 2}), kErrBadRequest},
      {"program with half an entry", client.Encode(kCmdProgram, 6, ProgramOf(3, 4)),
       kErrBadRequest},
      {"program of empty frames", client.Encode(kCmdProgram, 7, ProgramOf(0, 1)), kErrBadRequest},
      {"program in another mode", client.Encode(kCmdProgram, 8, ProgramOf(3, 7, 2)),
       kErrBadRequest},
      {"program before open", client.Encode(kCmdProgram, 9, ProgramOf(3, 7)), kErrNotOpen},
  };
  std::uint8_t expected = 0;
  for (const Case& c : cases) {
    const std::vector<Answer> answers = client.SendRaw(c.bytes);
    ASSERT_EQ(answers.size(), 1u) << c.name;
    EXPECT_EQ(answers[0].command, kCmdError) << c.name;
    ASSERT_EQ(answers[0].payload.size(), 2u) << c.name;
    EXPECT_EQ(answers[0].payload[0], c.error) << c.name;
    // A request refused in its turn still uses up its number.
    if (c.error != kErrCrc && c.error != kErrOutOfOrder && c.error != kErrTooLong) ++expected;
    EXPECT_EQ(answers[0].payload[1], expected) << c.name;
  }
  EXPECT_FALSE(bridge.hardware.Driven());
  EXPECT_EQ(bridge.hardware.Writes(), 0u);
  // Hello starts the numbering again.
  const std::vector<Answer> hello = client.SendRaw(client.Encode(kCmdHello, 40, {}));
  ASSERT_EQ(hello.size(), 1u);
  const std::vector<Answer> open = client.SendRaw(client.Encode(kCmdOpen, 41, {}));
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].command, kCmdOpen | kAnswerBit);
  EXPECT_TRUE(bridge.hardware.Driven());
}

TEST_F(BridgeBoardTest, AnOverflowingWindowIsReported) {
  for (int i = 0; i < kReceiveBytes + 44; ++i) bridge.board.Receive(0);
  bridge.board.Service();
  const std::vector<Answer> answers = client.Collect();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].command, kCmdError);
  EXPECT_EQ(answers[0].payload[0], kErrOverflow);
}

}  // namespace
}  // namespace torvane::testing
