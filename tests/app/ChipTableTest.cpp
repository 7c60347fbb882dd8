// SPDX-License-Identifier: GPL-2.0-or-later
// Every chip of the chip table against the simulated chip of the same table:
// round trips at both paces, a wrong chip in the socket, the missing EEPROM,
// the lock bits, and the faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/Jobs.h"
#include "tests/support/SimulatedRig.h"

namespace torvane {
namespace {

using testing::SimulatedRig;

std::uint8_t Pattern(std::size_t i) {
  return static_cast<std::uint8_t>(i * 29 + (i >> 8) + 1);
}

struct ChipCase {
  ChipId chip;
  bool fast;
};
void PrintTo(const ChipCase& c, std::ostream* os) {
  *os << ChipModelFor(c.chip).part << (c.fast ? " fast" : " normal");
}

// A rig with chip in the socket and chosen, at the given pace, nothing asked.
struct ChipRig : SimulatedRig {
  ChipRig(ChipId inSocket, ChipId chosen, bool fastPace) {
    chip.SetModel(inSocket);
    request.chip = chosen;
    fast.On = fastPace;
    fast.CrystalHz = 12'000'000;
    Record.Set(Settings::ConfirmWriting, 0);
    Record.Set(Settings::AutoChipProtect, 0);
    const ChipModel& m = ChipModelFor(chosen);
    image.SetLayout(m.HasData() ? kLimitedLayout : ImageLayout{m.codeSize, 0});
    ui.dataChecked = m.HasData();
  }
  // Frames of an AT89S5x whose first byte, the opcode, is op.
  std::size_t FramesWithOpcode(std::uint8_t op) const {
    const auto frames = chip.WideFrames();
    return static_cast<std::size_t>(
        std::count_if(frames.begin(), frames.end(), [&](const auto& f) { return f[0] == op; }));
  }
  std::size_t WriteFrames() const {
    const ChipModel& m = chip.Model();
    std::size_t n = 0;
    for (const auto& f : chip.WideFrames())
      n += m.form == FrameForm::OpcodeFirst ? f[0] == m.writeCode : (f[0] & 0x07) == m.writeCode;
    return n;
  }
};

class ChipTable : public ::testing::TestWithParam<ChipCase> {};

TEST_P(ChipTable, WriteThenReadCarriesEveryByteWithinTheChipsLimits) {
  const ChipCase& c = GetParam();
  ChipRig rig(c.chip, c.chip, c.fast);
  for (std::size_t i = 0; i < rig.image.Size(); ++i) rig.image.Set(i, Pattern(i));
  rig.Run(WriteJob);
  ASSERT_EQ(rig.outcomes.FailureCount, 0u) << rig.status.Get();
  const ImageLayout layout = rig.image.Layout();
  for (std::size_t a = 0; a < layout.codeSize; ++a) ASSERT_EQ(rig.chip.Code(a), Pattern(a)) << a;
  for (std::size_t a = 0; a < layout.dataSize; ++a)
    ASSERT_EQ(rig.chip.Data(a), Pattern(layout.DataOffset() + a)) << a;

  rig.image.FillAll(0x00);
  rig.Run(ReadJob);
  ASSERT_EQ(rig.outcomes.FailureCount, 0u) << rig.status.Get();
  for (std::size_t i = 0; i < rig.image.Size(); ++i) ASSERT_EQ(rig.image.Get(i), Pattern(i)) << i;
  EXPECT_EQ(rig.chip.ViolationCount(), 0u)
      << (rig.chip.Violations().empty() ? "" : rig.chip.Violations().front().what);
}

TEST_P(ChipTable, ProtectSetsAllThreeLockBitsAndALockedChipReadsBlank) {
  const ChipCase& c = GetParam();
  ChipRig rig(c.chip, c.chip, c.fast);
  rig.chip.SetCode(5, 0x12);
  EXPECT_TRUE(rig.chipOps.Protect(rig.Request()).Ok());
  EXPECT_EQ(rig.chip.LockBits(), 0x07);
  const auto read = rig.chipOps.ReadLockBits(rig.Request());
  if (ChipModelFor(c.chip).readLock != 0) {
    EXPECT_EQ(read, std::optional<std::uint8_t>(0x07));
  } else {
    EXPECT_FALSE(read);
  }
  EXPECT_TRUE(rig.chipOps.Read(Memory::Code, 16, 0, rig.Request()).Ok());
  EXPECT_EQ(rig.image.Get(5), 0xFF) << "verify is disabled by lock bit 2";
  // Lock bit 1 ends programming: a write does not verify. Where lock bit 2
  // hides the signature, the write stops before it, saying why.
  rig.image.Set(0, 0x00);
  const OpResult write = rig.chipOps.Write(Memory::Code, 1, 0, rig.Request());
  const bool hidden = ChipModelFor(c.chip).HasSignature();
  EXPECT_EQ(write.outcome, hidden ? OpOutcome::WrongChip : OpOutcome::WriteFailed);
  EXPECT_EQ(write.signatureLocked, hidden);
  EXPECT_EQ(rig.chip.Code(5), 0x12);
  EXPECT_EQ(rig.chip.ViolationCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Chips, ChipTable,
    ::testing::Values(ChipCase{ChipId::At89s8252, false}, ChipCase{ChipId::At89s8252, true},
                      ChipCase{ChipId::At89s51, false}, ChipCase{ChipId::At89s51, true},
                      ChipCase{ChipId::At89s52, false}, ChipCase{ChipId::At89s52, true}));

// The AT89S5x's lock modes as the chip takes them: each only after the one
// before it, read back by `24 xx xx xx` with LB3-LB1 in bits 4-2 of the
// fourth byte; from mode 2 on nothing is written, from mode 3 on the code
// reads blank.
struct LockCase {
  std::vector<int> modes;  // sent in this order, 2 to 4
  std::uint8_t answer;     // the fourth byte of the lock-bit read
};

TEST(ChipTableLocks, ModesTakeOneAfterAnotherAndReadBackInBitsFourToTwo) {
  const LockCase cases[] = {
      {{}, 0x00},  {{2}, 0x04},    {{2, 3}, 0x0C}, {{2, 3, 4}, 0x1C}, {{4}, 0x00},
      {{3}, 0x00}, {{2, 4}, 0x04}, {{3, 2}, 0x04}, {{2, 2}, 0x04},
  };
  for (ChipId id : {ChipId::At89s51, ChipId::At89s52}) {
    const ChipModel& m = ChipModelFor(id);
    for (const LockCase& c : cases) {
      SCOPED_TRACE(std::string(m.part) + " " + ::testing::PrintToString(c.modes));
      ChipRig rig(id, id, false);
      rig.chip.SetCode(7, 0x3C);
      ASSERT_EQ(rig.realProtocol.StartProgramming(rig.Request()), OpOutcome::Done);
      for (int mode : c.modes) {
        rig.realProtocol.SendFrame(WriteLockBitsFrame(m, mode - 2));
        rig.realProtocol.WaitNs(m.lockNs);
      }
      EXPECT_EQ(rig.realProtocol.SendFrame(ReadLockBitsFrame(m)), c.answer);
      ASSERT_EQ(rig.realProtocol.EndProgramming(), OpOutcome::Done);

      const bool verifies = (c.answer & 0x08) == 0;  // LB2 disables verify
      ASSERT_TRUE(rig.chipOps.Read(Memory::Code, 8, 0, rig.Request()).Ok());
      EXPECT_EQ(rig.image.Get(7), verifies ? 0x3C : 0xFF);
      rig.image.Set(7, 0x5A);
      const OpOutcome write = rig.chipOps.Write(Memory::Code, 8, 0, rig.Request()).outcome;
      // From mode 3 on the signature reads blank too: the write stops before
      // its first byte, with the reason.
      EXPECT_EQ(write, c.answer == 0 ? OpOutcome::Done
                       : verifies    ? OpOutcome::WriteFailed
                                     : OpOutcome::WrongChip);
      EXPECT_EQ(rig.chip.ViolationCount(), 0u);
    }
  }
}

// A fast byte write ends by data polling where the chip's datasheet says it
// works in serial mode (the AT89S52), else by its longest write cycle and one
// read-back (the AT89S51): the simulated chip would object to any frame
// during that cycle.
TEST(ChipTableFastWrite, PollsOnlyWhereTheChipPollsInSerialMode) {
  for (ChipId id : {ChipId::At89s51, ChipId::At89s52}) {
    const ChipModel& m = ChipModelFor(id);
    SCOPED_TRACE(m.part);
    ChipRig rig(id, id, true);
    rig.image.Set(0, 0x5A);
    rig.chip.ClearFrames();
    ASSERT_TRUE(rig.chipOps.Write(Memory::Code, 1, 0, rig.Request()).Ok());
    EXPECT_EQ(rig.chip.Code(0), 0x5A);
    const auto frames = rig.chip.WideFrames();
    const auto write = std::find_if(frames.begin(), frames.end(),
                                    [&](const auto& f) { return f[0] == m.writeCode; });
    ASSERT_NE(write, frames.end());
    const auto readsAfter = std::count_if(write, frames.end(), [&](const auto& f) {
      return f[0] == m.readCode && f[1] == 0 && f[2] == 0;
    });
    if (m.pollsInSerialMode)
      EXPECT_GT(readsAfter, 1) << "polled through the write cycle";
    else
      EXPECT_EQ(readsAfter, 1) << "one read after the longest write cycle";
    EXPECT_EQ(rig.chip.ViolationCount(), 0u)
        << (rig.chip.Violations().empty() ? "" : rig.chip.Violations().front().what);
  }
  EXPECT_TRUE(ChipModelFor(ChipId::At89s52).pollsInSerialMode);
  EXPECT_FALSE(ChipModelFor(ChipId::At89s51).pollsInSerialMode);
}

// At the fast pace an AT89S5x's code is read a page per frame, the bytes
// after the last whole page one by one; a locked chip's pages read blank.
TEST(ChipTablePages, FastReadsTakeWholePagesAndALockedChipsPagesReadBlank) {
  for (ChipId id : {ChipId::At89s51, ChipId::At89s52}) {
    const ChipModel& m = ChipModelFor(id);
    SCOPED_TRACE(m.part);
    ChipRig rig(id, id, true);
    for (std::size_t i = 0; i < rig.image.Size(); ++i) rig.image.Set(i, Pattern(i));
    rig.Run(WriteJob);
    ASSERT_EQ(rig.outcomes.FailureCount, 0u) << rig.status.Get();
    rig.image.FillAll(0x00);
    rig.chip.ClearFrames();
    rig.Run(ReadJob);
    ASSERT_EQ(rig.outcomes.FailureCount, 0u) << rig.status.Get();
    for (std::size_t i = 0; i < m.codeSize; ++i) ASSERT_EQ(rig.image.Get(i), Pattern(i)) << i;
    EXPECT_EQ(rig.FramesWithOpcode(m.readPage), m.codeSize / m.pageSize);
    EXPECT_EQ(rig.FramesWithOpcode(m.readCode), 0u);

    // A count that ends inside a page: one page, then its bytes singly.
    rig.image.FillAll(0x00);
    rig.chip.ClearFrames();
    ASSERT_TRUE(rig.chipOps.Read(Memory::Code, 300, 0, rig.Request()).Ok());
    for (std::size_t i = 0; i < 300; ++i) ASSERT_EQ(rig.image.Get(i), Pattern(i)) << i;
    EXPECT_EQ(rig.image.Get(300), 0x00);
    EXPECT_EQ(rig.FramesWithOpcode(m.readPage), 1u);
    EXPECT_EQ(rig.FramesWithOpcode(m.readCode), 44u);

    ASSERT_TRUE(rig.chipOps.Protect(rig.Request()).Ok());
    rig.chip.ClearFrames();
    ASSERT_TRUE(rig.chipOps.Read(Memory::Code, m.codeSize, 0, rig.Request()).Ok());
    for (std::size_t i = 0; i < m.codeSize; ++i) ASSERT_EQ(rig.image.Get(i), 0xFF) << i;
    EXPECT_EQ(rig.FramesWithOpcode(m.readPage), m.codeSize / m.pageSize);
    EXPECT_EQ(rig.chip.Code(5), Pattern(5));
    EXPECT_EQ(rig.chip.ViolationCount(), 0u)
        << (rig.chip.Violations().empty() ? "" : rig.chip.Violations().front().what);
  }
}

// A chip that answers with another signature: nothing is erased, written or
// locked, and the text names both.
struct WrongCase {
  ChipId inSocket, chosen;
  const char* found;
};

TEST(ChipTableSignature, WrongChipIsNeitherErasedWrittenNorLocked) {
  for (const WrongCase& w :
       {WrongCase{ChipId::At89s51, ChipId::At89s52, "1E 51 06 (an AT89S51)"},
        WrongCase{ChipId::At89s52, ChipId::At89s51, "1E 52 06 (an AT89S52)"}}) {
    for (bool fast : {false, true}) {
      ChipRig rig(w.inSocket, w.chosen, fast);
      rig.chip.SetCode(3, 0x5A);
      rig.Record.Set(Settings::AutoChipProtect, 1);
      rig.image.FillAll(0x00);
      rig.Run(WriteJob);
      EXPECT_EQ(rig.chipOps.Erase(rig.Request()).outcome, OpOutcome::WrongChip);
      const OpResult protect = rig.chipOps.Protect(rig.Request());
      EXPECT_EQ(protect.outcome, OpOutcome::WrongChip);
      EXPECT_EQ(rig.chip.Code(3), 0x5A);
      EXPECT_EQ(rig.chip.LockBits(), 0x00);
      EXPECT_EQ(rig.WriteFrames(), 0u);
      EXPECT_GT(rig.outcomes.FailureCount.load(), 0u);
      const std::string text = WrongChipText(protect);
      EXPECT_NE(text.find(w.found), std::string::npos) << text;
      EXPECT_NE(text.find(std::string(ChipModelFor(w.chosen).part) + " ("), std::string::npos)
          << text;
      EXPECT_EQ(rig.chip.ViolationCount(), 0u);
    }
  }
}

TEST(ChipTableSignature, IdentifyReadsEachSignatureAndAnAt89s8252DoesNotAnswer) {
  for (ChipId id : {ChipId::At89s51, ChipId::At89s52}) {
    ChipRig rig(id, ChipId::At89s52, false);
    const OpResult r = rig.chipOps.Identify(rig.Request());
    ASSERT_TRUE(r.Ok());
    EXPECT_EQ(ChipModelWithSignature(r.signature), &ChipModelFor(id));
    EXPECT_EQ(rig.WriteFrames(), 0u);
  }
  ChipRig old(ChipId::At89s8252, ChipId::At89s52, false);
  old.chip.SetCode(0, 0x77);
  EXPECT_EQ(old.chipOps.Identify(old.Request()).outcome, OpOutcome::NoAnswer);
  EXPECT_EQ(old.chip.Code(0), 0x77);
}

// The faults apply to every chip, with the same outcomes.
struct FaultCase {
  const char* fault;
  OpOutcome read, write, erase, protect;
  unsigned failedAddress = 0;
};

TEST(ChipTableFaults, EveryFaultActsOnEveryChip) {
  using O = OpOutcome;
  const FaultCase cases[] = {
      {"no-chip-high", O::NoAnswer, O::NoAnswer, O::NoAnswer, O::NoAnswer},
      {"no-chip-low", O::NoAnswer, O::NoAnswer, O::NoAnswer, O::NoAnswer},
      {"late-enable:33", O::NoAnswer, O::NoAnswer, O::NoAnswer, O::NoAnswer},
      {"late-enable:3", O::Done, O::Done, O::Done, O::Done},
      {"bad-cell:code:100", O::Done, O::WriteFailed, O::Done, O::Done, 100},
      {"inverted", O::Done, O::WriteFailed, O::Done, O::Done, 0},
      {"port-lost:2000", O::PortFailed, O::PortFailed, O::PortFailed, O::PortFailed},
      {"port-busy", O::PortFailed, O::PortFailed, O::PortFailed, O::PortFailed},
      // Gone after the read's first enable: the read's bytes are not the
      // chip's, and its closing enable says so.
      {"vanish:1", O::NoAnswer, O::NoAnswer, O::NoAnswer, O::NoAnswer},
  };
  for (const ChipModel& model : ChipModels()) {
    for (const FaultCase& f : cases) {
      for (bool fast : {false, true}) {
        SCOPED_TRACE(std::string(model.part) + " " + f.fault + (fast ? " fast" : ""));
        ChipRig rig(model.id, model.id, fast);
        SimFaults faults;
        std::string error;
        ASSERT_TRUE(ParseSimFault(f.fault, faults, error)) << error;
        rig.Faults(faults);
        for (std::size_t i = 0; i < 256; ++i) rig.image.Set(i, Pattern(i));
        EXPECT_EQ(rig.chipOps.Read(Memory::Code, 256, 0, rig.Request()).outcome, f.read);
        for (std::size_t i = 0; i < 256; ++i) rig.image.Set(i, Pattern(i));
        const OpResult write = rig.chipOps.Write(Memory::Code, 256, 0, rig.Request());
        EXPECT_EQ(write.outcome, f.write);
        if (f.write == O::WriteFailed) {
          EXPECT_EQ(write.failedAddress, f.failedAddress);
        }
        EXPECT_EQ(rig.chipOps.Erase(rig.Request()).outcome, f.erase);
        EXPECT_EQ(rig.chipOps.Protect(rig.Request()).outcome, f.protect);
        // A chip that never answers must see RST's hold time kept too when
        // the next operation starts right after the last enable attempt.
        EXPECT_EQ(rig.chip.ViolationCount(), 0u) << rig.chip.Violations().front().what;
      }
    }
  }
}

// A chip that goes away in the middle of a Write: the byte after it fails
// its verify, and the closing enable finds no chip.
TEST(ChipTableFaults, AChipVanishingMidWriteFailsItsNextByte) {
  for (const ChipModel& model : ChipModels()) {
    for (bool fast : {false, true}) {
      SCOPED_TRACE(std::string(model.part) + (fast ? " fast" : ""));
      ChipRig rig(model.id, model.id, fast);
      for (std::size_t i = 0; i < 256; ++i) rig.image.Set(i, Pattern(i));
      SimFaults faults;
      faults.vanishAfterFrames = 60;
      rig.Faults(faults);
      const OpResult write = rig.chipOps.Write(Memory::Code, 256, 0, rig.Request());
      EXPECT_EQ(write.outcome, OpOutcome::WriteFailed);
      EXPECT_GT(write.failedAddress, 0u);
      EXPECT_LT(write.failedAddress, 60u);
      EXPECT_TRUE(write.silentAtClose);
      EXPECT_EQ(rig.chip.ViolationCount(), 0u);
    }
  }
}

}  // namespace
}  // namespace torvane
