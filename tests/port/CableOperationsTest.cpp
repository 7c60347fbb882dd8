// SPDX-License-Identifier: GPL-2.0-or-later
// The operations the chip layer hands a cable, on the host's cable (which runs
// them as their frames) and on the bridge (whose board runs them itself):
// a failed check ends the sequence there, and a run of reads crosses the
// address's low byte wrapping.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "chip/ChipProtocol.h"
#include "chip/FastOperations.h"
#include "chip/HostCable.h"
#include "port/bridge/BridgeCable.h"
#include "port/lpt/LptLines.h"
#include "sim/SimulatedChip.h"
#include "tests/support/BoardStream.h"

namespace torvane::testing {
namespace {

constexpr std::uint32_t kCrystalHz = 12'000'000;

// One cable on the simulated chip, either kind.
struct CableRig {
  explicit CableRig(bool onBridge) {
    if (onBridge) {
      bridge = std::make_unique<SimulatedBridge>();
      std::string error;
      bridgeCable =
          BridgeCable::Connect(std::make_unique<BoardStream>(*bridge, BoardStream::Board::Bridge),
                               {"/dev/ttyACM0", "", "", "", ""}, error);
      EXPECT_NE(bridgeCable, nullptr) << error;
    } else {
      host = std::make_unique<HostFront>();
    }
  }
  Cable& TheCable() { return bridge ? static_cast<Cable&>(*bridgeCable) : host->cable; }
  SimulatedChip& Chip() { return bridge ? bridge->chip : host->chip; }

  struct HostFront {
    VirtualClock clock;
    SimulatedChip chip{clock};
    SimulatedPort port{chip};
    LptLines lines{port};
    HostCable cable{lines, clock};
  };
  std::unique_ptr<HostFront> host;
  std::unique_ptr<SimulatedBridge> bridge;
  std::unique_ptr<BridgeCable> bridgeCable;
};

struct CableCase {
  const char* name;
  bool onBridge;
  bool fast;
  ChipId chip;
};
void PrintTo(const CableCase& c, std::ostream* os) {
  *os << c.name;
}

class OperationsOnEveryCable : public ::testing::TestWithParam<CableCase> {
 protected:
  void SetUp() override {
    const CableCase& c = GetParam();
    Chip().SetModel(c.chip);
    Chip().SetBoard({kCrystalHz, 2'500'000});
    Chip().ExpectProgramWaits(!c.fast);
    request_.chip = c.chip;
    request_.cable.kind = c.onBridge ? CableKind::Bridge : CableKind::Parallel;
    if (c.fast) request_.pace = FastPace(kCrystalHz, ChipModelFor(c.chip));
  }
  SimulatedChip& Chip() { return rig_.Chip(); }
  // Queues cell a's write of d and its check, as the Write does at its pace.
  void QueueWrite(unsigned a, std::uint8_t d) {
    const ChipModel& chip = ChipModelFor(GetParam().chip);
    if (GetParam().fast)
      QueueFastWrite(protocol_, Memory::Code, a, d, false, kCrystalHz);
    else
      protocol_.QueueCheckedWrite(WriteCodeFrame(chip, a, d), ReadCodeFrame(chip, a), d, false,
                                  chip.codeWriteNs);
  }

  CableRig rig_{GetParam().onBridge};
  std::atomic<bool> stop_{false};
  ChipProtocol protocol_{rig_.TheCable(), stop_};
  OpRequest request_;
};

std::uint8_t Value(unsigned a) {
  return static_cast<std::uint8_t>(a * 3 + 1);
}

// Bytes queued behind one whose read-back fails never reach the chip, nor
// do reads queued behind it: their answers are 0xFF, though the cells hold
// other values. Once the failed answer is taken the cable runs again.
TEST_P(OperationsOnEveryCable, AFailedReadBackEndsTheSequence) {
  constexpr unsigned kBad = 3, kCount = 10, kRead = 0x40;
  SimFaults faults;
  faults.badCodeCell = kBad;
  Chip().SetFaults(faults);
  for (unsigned a = 0; a < kCount; ++a) Chip().SetCode(a, 0xFF);
  for (unsigned a = kRead; a < kRead + 4; ++a) Chip().SetCode(a, 0x5A);
  ASSERT_EQ(protocol_.StartProgramming(request_), OpOutcome::Done);
  for (unsigned a = 0; a < kCount; ++a) QueueWrite(a, Value(a));
  protocol_.QueueReadRun(Memory::Code, kRead, 4);
  for (unsigned a = 0; a < kCount; ++a) {
    const std::uint8_t back = protocol_.TakeFrame();
    if (a == kBad)
      EXPECT_NE(back, Value(a));
    else
      EXPECT_EQ(back, a < kBad ? Value(a) : 0xFF) << "cell " << a;
  }
  for (unsigned k = 0; k < 4; ++k) EXPECT_EQ(protocol_.TakeFrame(), 0xFF) << "a read ran";
  for (unsigned a = 0; a < kBad; ++a) EXPECT_EQ(Chip().Code(a), Value(a)) << a;
  for (unsigned a = kBad + 1; a < kCount; ++a)
    EXPECT_EQ(Chip().Code(a), 0xFF) << "cell " << a << " was written";

  QueueWrite(kCount, Value(kCount));
  EXPECT_EQ(protocol_.TakeFrame(), Value(kCount)) << "the cable stayed halted";
  protocol_.QueueReadRun(Memory::Code, kRead, 4);
  for (unsigned k = 0; k < 4; ++k) EXPECT_EQ(protocol_.TakeFrame(), 0x5A);
  EXPECT_EQ(protocol_.EndProgramming(), OpOutcome::Done);
  EXPECT_EQ(Chip().ViolationCount(), 0u);
}

// A run of reads across a 256-cell boundary, where the frame's low address
// byte starts again at 0 and the high one moves on, and one begun in the
// middle of a stretch: every cell its own value.
TEST_P(OperationsOnEveryCable, AReadRunCrossesTheLowByteWrapping) {
  struct Stretch {
    unsigned from, count;
  };
  for (const Stretch s : {Stretch{0xF8, 16}, Stretch{0x1FF, 2}, Stretch{0x105, 0x200}}) {
    for (unsigned a = s.from; a < s.from + s.count; ++a)
      Chip().SetCode(a, static_cast<std::uint8_t>(a ^ (a >> 8)));
    ASSERT_EQ(protocol_.StartProgramming(request_), OpOutcome::Done);
    protocol_.QueueReadRun(Memory::Code, s.from, s.count);
    for (unsigned a = s.from; a < s.from + s.count; ++a)
      ASSERT_EQ(protocol_.TakeFrame(), static_cast<std::uint8_t>(a ^ (a >> 8)))
          << "cell " << a << " of the run from " << s.from;
    EXPECT_EQ(protocol_.EndProgramming(), OpOutcome::Done);
  }
  EXPECT_EQ(Chip().ViolationCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cables, OperationsOnEveryCable,
    ::testing::Values(CableCase{"HostNormalAt89s8252", false, false, ChipId::At89s8252},
                      CableCase{"HostFastAt89s52", false, true, ChipId::At89s52},
                      CableCase{"BridgeNormalAt89s8252", true, false, ChipId::At89s8252},
                      CableCase{"BridgeFastAt89s8252", true, true, ChipId::At89s8252},
                      CableCase{"BridgeFastAt89s51", true, true, ChipId::At89s51}),
    [](const auto& info) { return std::string(info.param.name); });

// The bridge says it runs every operation itself; the host's cable runs
// them as their frames.
TEST(CableOperationsTest, EachCableStatesWhatItRunsItself) {
  CableRig host(false), bridge(true);
  const torvane::CableOperations none = host.TheCable().RunsItself();
  const torvane::CableOperations all = bridge.TheCable().RunsItself();
  EXPECT_FALSE(none.checkedWrites || none.readRuns || none.checks);
  EXPECT_TRUE(all.checkedWrites && all.readRuns && all.checks);
}

}  // namespace
}  // namespace torvane::testing
