// SPDX-License-Identifier: GPL-2.0-or-later
// Fast programming against the simulated chip: the chip's own limits, data
// polling, bytes that need no write, and the faults that must not pass.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/Jobs.h"
#include "chip/FastOperations.h"
#include "chip/HostCable.h"
#include "tests/sim/SimRig.h"
#include "tests/support/SimulatedRig.h"

namespace torvane {
namespace {

using ::testing::ElementsAre;
using testing::SimulatedRig;

std::uint8_t Pattern(unsigned index) {
  // Never 0xFF, so every byte needs a write on a blank chip.
  return static_cast<std::uint8_t>((index * 13 + 7) % 255);
}

// A rig in fast mode against a board with the given crystal. Its chip writes
// a byte in 0.1 ms, which keeps the polls, and the tests, short.
constexpr std::int64_t kCycleNs = 100'000;

struct FastRig : SimulatedRig {
  FastRig(bool driverCable, std::uint32_t programHz, std::uint32_t boardHz)
      : SimulatedRig(driverCable) {
    ops.Fast.On = true;
    ops.Fast.CrystalHz = programHz;
    SimBoard board;
    board.crystalHz = boardHz;
    board.writeCycleNs = kCycleNs;
    chip.SetBoard(board);
    Record.Set(Settings::ConfirmWriting, 0);
    Record.Set(Settings::AutoChipProtect, 0);
  }
  void FillImage() {
    for (unsigned a = 0; a < ImageBuffer::kSize; ++a) image.Set(a, Pattern(a));
  }
  // Write frames the chip received (Write Code and Write Data).
  std::size_t WriteFrames() const {
    std::size_t n = 0;
    for (const auto& f : chip.Frames()) n += (f[0] & 0x07) == 0x02 || (f[0] & 0x07) == 0x06;
    return n;
  }
  // Read frames the chip received (Read Code and Read Data): a skipped blank
  // byte costs one, a written byte its polls.
  std::size_t ReadFrames() const {
    std::size_t n = 0;
    for (const auto& f : chip.Frames()) n += (f[0] & 0x07) == 0x01 || (f[0] & 0x07) == 0x05;
    return n;
  }
  std::string FirstViolation() const {
    const auto v = chip.Violations();
    return v.empty() ? "" : v.front().what;
  }
};

// The memory sizes of the image's layout; the fast paths take them from the
// job, as the normal ones do.
struct Layout {
  unsigned code, data;
};
constexpr Layout kSmall{2048, 64};
constexpr Layout kFull{8192, 2048};

struct RoundTrip {
  const char* name;
  bool driverCable;
  std::uint32_t crystalHz;
  Layout layout = kSmall;
};
void PrintTo(const RoundTrip& c, std::ostream* os) {
  *os << c.name;
}

class FastRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// Write then Read, both fast, against a board whose crystal is the one chosen:
// every byte arrives and verifies, no rule of the chip is broken, the texts
// are those of normal mode, and no job pause is left.
TEST_P(FastRoundTrip, WritesAndReadsEveryByteWithinTheChipsLimits) {
  const RoundTrip& c = GetParam();
  const Layout& l = c.layout;
  const unsigned size = l.code + l.data;
  FastRig rig(c.driverCable, c.crystalHz, c.crystalHz);
  rig.image.SetLayout(ImageLayout{l.code, l.data});
  for (unsigned a = 0; a < size; ++a) rig.image.Set(a, Pattern(a));
  const std::int64_t start = rig.clock.NowNs();
  rig.Run(WriteJob);
  const std::int64_t writeNs = rig.clock.NowNs() - start;
  EXPECT_EQ(rig.protocol.FailureCount, 0u);
  EXPECT_EQ(rig.chip.ViolationCount(), 0u) << rig.FirstViolation();
  for (unsigned a = 0; a < l.code; ++a) ASSERT_EQ(rig.chip.Code(a), Pattern(a));
  for (unsigned a = 0; a < l.data; ++a) ASSERT_EQ(rig.chip.Data(a), Pattern(l.code + a));
  EXPECT_EQ(rig.ops.Fast.Written, size);
  const std::string code = std::to_string(l.code), data = std::to_string(l.data);
  EXPECT_THAT(
      rig.ui.CallsStartingWith("status: "),
      ElementsAre("status: Chip erase procedure finished.", "status: Writing data to AT 89 S 8252",
                  "status: Finished writing " + code + " code words to program flash.",
                  "status: Finished writing " + data + " bytes to data EEProm.",
                  "status: Finished writing " + data + " bytes to data EEProm."));
  // Per byte a write cycle, the write frame, at most one poll frame that
  // overlaps the cycle's end and the verify, then the waits of programming
  // mode (0.46 s): the 2 s and 1 s pauses are gone.
  const std::int64_t frameNs = 24 * BitNs(FastBitTimingFor(c.crystalHz));
  EXPECT_GT(writeNs, size * kCycleNs);
  EXPECT_LT(writeNs, size * (kCycleNs + 3 * frameNs) + 500'000'000LL);

  rig.image.FillAll(0x00);
  rig.Run(ReadJob);
  EXPECT_EQ(rig.chip.ViolationCount(), 0u) << rig.FirstViolation();
  for (unsigned a = 0; a < size; ++a) ASSERT_EQ(rig.image.Get(a), Pattern(a)) << a;
}

INSTANTIATE_TEST_SUITE_P(CablesAndCrystals, FastRoundTrip,
                         ::testing::Values(RoundTrip{"Wire3MHz", false, 3'000'000},
                                           RoundTrip{"Wire24MHz", false, 24'000'000},
                                           RoundTrip{"Driver3MHz", true, 3'000'000},
                                           RoundTrip{"FullWire3MHz", false, 3'000'000, kFull},
                                           RoundTrip{"FullDriver3MHz", true, 3'000'000, kFull},
                                           RoundTrip{"Driver24MHz", true, 24'000'000}),
                         [](const auto& info) { return std::string(info.param.name); });

// The port sees the crystal's phases: at 3 MHz SCK stays high 20 periods
// (6.667 us), and a byte write is followed by reads of that byte until the
// chip is done.
TEST(FastTiming, PhasesFollowTheCrystalAndWritesArePolled) {
  const BitTiming t3 = FastBitTimingFor(3'000'000);
  EXPECT_EQ(t3.highNs, 6667);
  EXPECT_EQ(t3.lowNs, 6667);
  EXPECT_EQ(t3.setupNs, 1000);
  const BitTiming t24 = FastBitTimingFor(24'000'000);
  EXPECT_EQ(t24.highNs, 834);
  EXPECT_EQ(t24.lowNs, 1000) << "the 1 us set-up time stretches the low phase";

  FastRig rig(false, 3'000'000, 3'000'000);
  SimBoard board = rig.chip.Board();
  board.writeCycleNs = 250'000;
  rig.chip.SetBoard(board);
  rig.image.Set(0, 0x12);
  rig.ui.dataChecked = false;
  rig.Record.Set(Settings::AutoChipErase, 0);
  rig.ops.WriteCodeMemory(1, 0);
  ASSERT_EQ(rig.protocol.FailureCount, 0u);
  // SCK high phases at the port (Wire Mode: bit 2 set).
  const auto events = rig.port.Events();
  std::int64_t rose = -1;
  std::int64_t shortest = INT64_MAX;
  for (const auto& e : events) {
    if (!e.write) continue;
    const bool high = (e.value & 0x04) != 0;
    if (high && rose < 0) rose = e.atNs;
    if (!high && rose >= 0) {
      shortest = std::min(shortest, e.atNs - rose);
      rose = -1;
    }
  }
  EXPECT_EQ(shortest, 6667);
  // Read first (0xFF differs), the write, then polls until bit 7 is right.
  const auto frames = rig.chip.Frames();
  std::vector<std::array<std::uint8_t, 3>> memory;
  for (const auto& f : frames)
    if (f[0] != 0xAC) memory.push_back(f);
  ASSERT_GE(memory.size(), 4u);
  EXPECT_EQ(memory[0], (std::array<std::uint8_t, 3>{0x01, 0x00, 0x00}));
  EXPECT_EQ(memory[1], (std::array<std::uint8_t, 3>{0x02, 0x00, 0x12}));
  for (std::size_t i = 2; i < memory.size(); ++i)
    EXPECT_EQ(memory[i], (std::array<std::uint8_t, 3>{0x01, 0x00, 0x00}));
  // The first poll's answer comes 16 bits (213 us) into the 0.25 ms cycle and
  // still shows bit 7 complemented; the second one is the verify.
  EXPECT_EQ(memory.size() - 2, 2u);
}

// A crystal set higher than the board's is caught: the chip complains about
// every short phase and loses the bits, so the job fails instead of
// pretending to succeed.
TEST(FastFaults, CrystalAboveTheBoardsFails) {
  FastRig rig(false, 24'000'000, 12'000'000);
  rig.FillImage();
  rig.Run(WriteJob);
  EXPECT_GT(rig.chip.ViolationCount(), 0u);
  EXPECT_NE(rig.FirstViolation().find("shorter than 20 periods of the 12 MHz crystal"),
            std::string::npos)
      << rig.FirstViolation();
  EXPECT_GT(rig.protocol.FailureCount, 0u);
  EXPECT_EQ(rig.chip.Code(0), 0xFF) << "nothing reached the chip";
}

struct SlowCell {
  const char* name;
  bool code;
  const char* fault;
  const char* lastStatus;  // nullptr: success
};
void PrintTo(const SlowCell& c, std::ostream* os) {
  *os << c.name;
}

class FastSlowCell : public ::testing::TestWithParam<SlowCell> {};

// A slow cell: polling waits for it up to 10 ms, then the byte fails with
// its own text. No rule is broken either way.
TEST_P(FastSlowCell, IsWaitedForOrFailsWithItsText) {
  const SlowCell& c = GetParam();
  FastRig rig(false, 12'000'000, 12'000'000);
  rig.FillImage();
  SimFaults faults;
  std::string error;
  ASSERT_TRUE(ParseSimFault(c.fault, faults, error)) << error;
  rig.Faults(faults);
  rig.ui.codeChecked = c.code;
  rig.ui.dataChecked = !c.code;
  rig.Run(WriteJob);
  EXPECT_EQ(rig.chip.ViolationCount(), 0u) << rig.FirstViolation();
  const auto statuses = rig.ui.CallsStartingWith("status: ");
  ASSERT_FALSE(statuses.empty());
  if (c.lastStatus == nullptr) {
    EXPECT_EQ(rig.protocol.FailureCount, 0u) << statuses.back();
  } else {
    EXPECT_EQ(statuses.back(), std::string("status: ") + c.lastStatus);
    EXPECT_EQ(rig.protocol.FailureCount, 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, FastSlowCell,
                         ::testing::Values(SlowCell{"Code8ms", true, "slow-write:5:8", nullptr},
                                           SlowCell{"Code12ms", true, "slow-write:5:12",
                                                    "Error writing code word #5 to program flash."},
                                           SlowCell{"Data9ms", false, "slow-write:5:9.5", nullptr},
                                           SlowCell{"Data12ms", false, "slow-write:5:12",
                                                    "Error writing word #5 to data EEProm."}),
                         [](const auto& info) { return std::string(info.param.name); });

// After an erase in the same job, 0xFF bytes are only read back; a chip
// erased earlier (from the menu) gets the read-first treatment instead.
TEST(FastWrites, BlankBytesAreSkippedOnlyAfterAnEraseInTheSameJob) {
  FastRig rig(false, 12'000'000, 12'000'000);
  rig.image.FillAll(0xFF);
  for (unsigned a = 0; a < 1024; ++a) rig.image.Set(a, Pattern(a));
  rig.chip.SetCode(2000, 0x00);  // the erase clears this
  rig.Run(WriteJob);
  EXPECT_EQ(rig.protocol.FailureCount, 0u);
  EXPECT_EQ(rig.chip.ViolationCount(), 0u) << rig.FirstViolation();
  EXPECT_EQ(rig.WriteFrames(), 1024u);
  EXPECT_EQ(rig.ops.Fast.Written, 1024u);
  EXPECT_EQ(rig.ops.Fast.Matched, ImageBuffer::kSize - 1024);
  // Each blank byte is read once; a written one only polled (twice, at this
  // board's 0.1 ms cycle), never read first: the erase marked the job.
  EXPECT_EQ(rig.ReadFrames(), (ImageBuffer::kSize - 1024) + 1024 * 2);

  // An erase that did not reach the chip leaves a 0xFF byte to be caught by
  // its read-back, not skipped unseen.
  FastRig stale(false, 12'000'000, 12'000'000);
  stale.image.FillAll(0xFF);
  stale.chip.SetCode(7, 0x00);
  stale.ops.EraseChip();  // from the menu, before the job
  stale.chip.SetCode(7, 0x00);
  stale.Record.Set(Settings::AutoChipErase, 0);
  stale.chip.ClearFrames();
  stale.Run(WriteJob);
  EXPECT_EQ(stale.protocol.FailureCount, 0u);
  EXPECT_EQ(stale.WriteFrames(), 1u) << "read first, and only the differing byte written";
  EXPECT_EQ(stale.chip.Code(7), 0xFF);
}

// A poll that never gives up must end the test, not fill the memory: the
// rig stops far beyond the longest job's port accesses and virtual time.
TEST(FastRigDeathTest, EndsALoopWithoutALimit) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_DEATH(
      {
        FastRig rig(false, 12'000'000, 12'000'000);
        rig.clock.Advance(testing::kRigTimeLimitNs + 1);
        for (;;) rig.port.ReadPort(0x379);
      },
      "a loop without a limit");
  EXPECT_DEATH(
      {
        FastRig rig(false, 12'000'000, 12'000'000);
        for (;;) rig.port.ReadPort(0x379);
      },
      "12000001 port accesses");
}

// Without an erase each byte is read first; only the differing ones are
// written, and a chip whose lock bit 1 is set fails at the first of them.
TEST(FastWrites, OnlyDifferingBytesAreWrittenAndALockedChipFails) {
  FastRig rig(true, 12'000'000, 12'000'000);
  rig.FillImage();
  rig.Record.Set(Settings::AutoChipErase, 0);
  for (unsigned a = 0; a < ImageBuffer::kCodeSize; ++a) rig.chip.SetCode(a, Pattern(a));
  for (unsigned a = 0; a < ImageBuffer::kDataSize; ++a)
    rig.chip.SetData(a, Pattern(ImageBuffer::kDataOffset + a));
  for (unsigned a = 0; a < ImageBuffer::kSize; a += 100) rig.image.Set(a, Pattern(a) ^ 0x5A);
  rig.Run(WriteJob);
  EXPECT_EQ(rig.protocol.FailureCount, 0u);
  EXPECT_EQ(rig.chip.ViolationCount(), 0u) << rig.FirstViolation();
  EXPECT_EQ(rig.WriteFrames(), 22u);
  EXPECT_EQ(rig.ops.Fast.Written, 22u);
  EXPECT_EQ(rig.ops.Fast.Matched, ImageBuffer::kSize - 22);
  EXPECT_EQ(rig.chip.Code(1000), Pattern(1000) ^ 0x5A);

  for (const std::uint8_t changed : {0x5A, 0xDA}) {  // bit 7 kept, bit 7 changed
    FastRig locked(false, 12'000'000, 12'000'000);
    locked.FillImage();
    locked.Record.Set(Settings::AutoChipErase, 0);
    for (unsigned a = 0; a < ImageBuffer::kCodeSize; ++a) locked.chip.SetCode(a, Pattern(a));
    locked.image.Set(300, Pattern(300) ^ changed);
    locked.chip.SetLockBits(0x01);
    locked.Run(WriteJob);
    EXPECT_EQ(locked.ui.CallsStartingWith("status: ").back(),
              "status: Error writing code word #300 to program flash.")
        << int{changed};
    EXPECT_EQ(locked.chip.Code(300), Pattern(300));
  }
}

// A frame other than a poll of the cell being written, sent during its write
// cycle, breaks the chip's rules.
TEST(FastSimulator, OnlyPollsMayInterruptAWriteCycle) {
  FastRig rig(false, 12'000'000, 12'000'000);
  rig.ops.Fast.On = true;
  rig.protocol.StartProgramming();
  rig.protocol.SendFrame(WriteCodeFrame(0x10, 0x12));
  EXPECT_EQ(rig.protocol.SendFrame(ReadCodeFrame(0x10)), 0x92) << "bit 7 complemented";
  EXPECT_EQ(rig.chip.ViolationCount(), 0u) << rig.FirstViolation();
  rig.protocol.SendFrame(ReadCodeFrame(0x11));
  ASSERT_EQ(rig.chip.ViolationCount(), 1u);
  EXPECT_NE(rig.FirstViolation().find("write cycle of code address 0x0010"), std::string::npos)
      << rig.FirstViolation();
  rig.clock.WaitNs(kCycleNs);
  EXPECT_EQ(rig.protocol.SendFrame(ReadCodeFrame(0x10)), 0x12);
}

// The lines of a rig with the program held up once: after the given MISO
// read, 15 ms pass at once, as when the machine is busy elsewhere.
class PausingLines final : public LinePort {
 public:
  PausingLines(LinePort& inner, VirtualClock& clock, int pauseAfterRead)
      : inner_(inner), clock_(clock), pauseAt_(pauseAfterRead) {}
  bool Claim(const CableSession& s, std::string& e) override { return inner_.Claim(s, e); }
  void Release() override { inner_.Release(); }
  bool Failed(std::string& reason) const override { return inner_.Failed(reason); }
  void Step(LineStep step) override { inner_.Step(step); }
  void SetLine(Line line, bool high) override { inner_.SetLine(line, high); }
  bool Miso() override {
    const bool level = inner_.Miso();
    if (++reads_ == pauseAt_) clock_.Advance(MillisToNs(15));
    return level;
  }

 private:
  LinePort& inner_;
  VirtualClock& clock_;
  int pauseAt_;
  int reads_ = 0;
};

// A pause of the program while it polls uses up the write's 10 ms limit,
// though the chip finished long before; the read after the limit finds the
// byte written.
TEST(FastPoll, APauseOfTheProgramDoesNotFailAGoodWrite) {
  FastRig rig(false, 12'000'000, 12'000'000);
  // The enable frame and the write frame take 24 reads each; the pause comes
  // after the first bit of the poll's answer, which still shows the chip busy.
  PausingLines lines(rig.lines, rig.clock, 24 + 24 + 17);
  HostCable cable(lines, rig.clock);
  std::atomic<bool> stop{false};
  ChipProtocol protocol(cable, stop);
  OpRequest request;
  request.pace = FastPace(12'000'000);
  ASSERT_EQ(protocol.StartProgramming(request), OpOutcome::Done);
  protocol.SendFrame(WriteCodeFrame(0x10, 0x12));
  EXPECT_EQ(protocol.PollFrame(ReadCodeFrame(0x10), 0x12, kFastWriteLimitNs), 0x12);
  EXPECT_EQ(rig.chip.Code(0x10), 0x12);
}

struct PhaseCase {
  const char* name;
  std::int64_t setup, high, low;  // low: from SCK falling to MOSI set
  const char* complaint;          // nullptr: none
};
void PrintTo(const PhaseCase& c, std::ostream* os) {
  *os << c.name;
}

class FastPhases : public ::testing::TestWithParam<PhaseCase> {};

// At 12 MHz a phase needs 1667 ns and MOSI 84 ns before SCK rises; a phase
// 1 ns short is reported and the bit it ends is lost, so the chip does not
// answer the enable frame.
TEST_P(FastPhases, AreHeldToTheBoardsCrystal) {
  const PhaseCase& c = GetParam();
  VirtualClock clock;
  SimulatedChip chip(clock);
  chip.ExpectProgramWaits(false);
  testing::PinWaits waits;
  waits.setup = c.setup;
  waits.high = c.high;
  waits.low = c.low;
  testing::PinDriver pins(chip, clock, waits);
  pins.Reset();
  const std::uint8_t answer = pins.Frame(ProgrammingEnableFrame());
  if (c.complaint == nullptr) {
    EXPECT_EQ(chip.ViolationCount(), 0u) << chip.Violations().front().what;
    EXPECT_EQ(answer, ChipModelFor(ChipId::At89s8252).enableAnswer);
  } else {
    ASSERT_GT(chip.ViolationCount(), 0u);
    EXPECT_NE(chip.Violations().front().what.find(c.complaint), std::string::npos)
        << chip.Violations().front().what;
    if (std::string(c.complaint) != "MOSI set") {
      EXPECT_NE(answer, ChipModelFor(ChipId::At89s8252).enableAnswer);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    TwelveMegahertz, FastPhases,
    ::testing::Values(
        PhaseCase{"Exact", 84, 1667, 1583, nullptr},
        PhaseCase{"HighShort", 84, 1666, 1583,
                  "SCK high 1.666 us, shorter than 20 periods of the 12 MHz crystal (1.667 us)"},
        PhaseCase{"LowShort", 84, 1667, 1582, "SCK low 1.666 us"},
        PhaseCase{"MosiLate", 83, 1667, 1584, "MOSI set"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace torvane
