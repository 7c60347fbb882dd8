// SPDX-License-Identifier: GPL-2.0-or-later
// Every chip of the chip table, and one more that only this test defines,
// against the simulated chip reading the same entries: round trips at both
// paces, a wrong chip in the socket, the missing EEPROM, the lock bits, and
// the faults. A new entry runs through all of it without a line here.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/Jobs.h"
#include "image/HexFormat.h"
#include "image/ImageFiles.h"
#include "tests/support/SimulatedRig.h"

namespace torvane {
namespace {

using testing::SimulatedRig;

std::uint8_t Pattern(std::size_t i) {
  return static_cast<std::uint8_t>(i * 29 + (i >> 8) + 1);
}

// A chip of another size than any in the table, 12 KB of flash and 2 KB of
// EEPROM in four-byte frames with a signature and lock modes, made up for
// this test: what the table's code does for it, it does for a chip added to
// the table. Its opcodes are its own (the EEPROM's 0xA0 and 0xC0 are no
// datasheet's for an AT89S chip).
constexpr ChipModel kTwelveKChip{
    .id = static_cast<ChipId>(7),
    .option = "test12k",
    .part = "TEST12K",
    .title = "TEST 12K",
    .codeSize = 12288,
    .dataSize = 2048,
    .limitedLayout = std::nullopt,
    .form = FrameForm::OpcodeFirst,
    .frameBytes = 4,
    .readCode = 0x20,
    .writeCode = 0x40,
    .readData = 0xA0,
    .writeData = 0xC0,
    .codeHighMask = 0x3F,
    .dataHighMask = 0x07,
    .enableSecond = 0x53,
    .enableAnswer = 0x69,
    .eraseSecond = 0x80,
    .eraseMask = 0xE0,
    .lockSeconds = {0xE1, 0xE2, 0xE3},
    .lockFramesCombine = false,
    .locksInOrder = true,
    .hidingLocks = 0x03,
    .readLock = 0x24,
    .lockReadShift = 2,
    .readSignature = 0x28,
    .signature = {0x1E, 0xC3, 0x07},
    .readPage = 0x30,
    .writePage = 0x50,
    .pageSize = 256,
    .codeWriteNs = MillisToNs(1),
    .dataWriteNs = MillisToNs(2),
    .lockNs = TicksToNs(10000),
    .eraseNs = MillisToNs(500),
    .periodsPerPhase = 8,
    .writeCycleFixedNs = 400'000,
    .writeCyclePeriods = 64,
    // Waiting out each write cycle keeps the fast writes of its 14 KB within
    // the accesses a rig records; the AT89S52 has the polling.
    .pollsInSerialMode = false,
    .setupOnMosiChange = true,
};

// The table's entries, then the test's own.
std::vector<const ChipModel*> AllChips() {
  std::vector<const ChipModel*> chips;
  for (const ChipModel& chip : ChipModels()) chips.push_back(&chip);
  chips.push_back(&kTwelveKChip);
  return chips;
}

// Two chips whose enable frames and answers are alike: either one in the
// socket answers when the other is chosen, so only a signature tells them
// apart.
bool EnterAlike(const ChipModel& a, const ChipModel& b) {
  return a.form == b.form && a.frameBytes == b.frameBytes && a.enableSecond == b.enableSecond &&
         a.enableAnswer == b.enableAnswer;
}

struct ChipCase {
  const ChipModel* chip;
  bool fast;
};
void PrintTo(const ChipCase& c, std::ostream* os) {
  *os << c.chip->part << (c.fast ? " fast" : " normal");
}

std::vector<ChipCase> EveryChipAtBothPaces() {
  std::vector<ChipCase> cases;
  for (const ChipModel* chip : AllChips())
    for (bool fast : {false, true}) cases.push_back({chip, fast});
  return cases;
}

// A rig with chip in the socket and chosen, at the given pace, nothing asked.
struct ChipRig : SimulatedRig {
  ChipRig(const ChipModel& inSocket, const ChipModel& chosen, bool fastPace) {
    chip.SetModel(inSocket);
    request.chip = chosen;
    fast.On = fastPace;
    fast.CrystalHz = 12'000'000;
    Record.Set(Settings::ConfirmWriting, 0);
    Record.Set(Settings::AutoChipProtect, 0);
    image.SetLayout(chosen.Layout(false));
    ui.dataChecked = chosen.HasData();
  }
  ChipRig(ChipId inSocket, ChipId chosen, bool fastPace)
      : ChipRig(ChipModelFor(inSocket), ChipModelFor(chosen), fastPace) {}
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
  ChipRig rig(*c.chip, *c.chip, c.fast);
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
  ChipRig rig(*c.chip, *c.chip, c.fast);
  rig.chip.SetCode(5, 0x12);
  EXPECT_TRUE(rig.chipOps.Protect(rig.Request()).Ok());
  EXPECT_EQ(rig.chip.LockBits(), 0x07);
  const auto read = rig.chipOps.ReadLockBits(rig.Request());
  if (c.chip->readLock != 0) {
    EXPECT_EQ(read, std::optional<std::uint8_t>(0x07));
  } else {
    EXPECT_FALSE(read);
  }
  // Where lock bit 2 hides the signature, a read stops before the blank
  // bytes, which are not the chip's; elsewhere they read as blank.
  const bool hidden = c.chip->HasSignature();
  rig.image.Set(5, 0x33);
  const OpResult blank = rig.chipOps.Read(Memory::Code, 16, 0, rig.Request());
  EXPECT_EQ(blank.outcome, c.chip->readLock != 0 ? OpOutcome::Protected
                           : hidden              ? OpOutcome::WrongChip
                                                 : OpOutcome::Done);
  EXPECT_EQ(rig.image.Get(5), hidden ? 0x33 : 0xFF) << "verify is disabled by lock bit 2";
  // Lock bit 1 ends programming: a write does not verify. Where lock bit 2
  // hides the signature, the write stops before it, saying why.
  rig.image.Set(0, 0x00);
  const OpResult write = rig.chipOps.Write(Memory::Code, 1, 0, rig.Request());
  EXPECT_EQ(write.outcome, hidden ? OpOutcome::WrongChip : OpOutcome::WriteFailed);
  EXPECT_EQ(write.signatureLocked, hidden);
  EXPECT_EQ(rig.chip.Code(5), 0x12);
  EXPECT_EQ(rig.chip.ViolationCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Chips, ChipTable, ::testing::ValuesIn(EveryChipAtBothPaces()));

// The whole chip, as the image of the limited edition holds only part of it:
// every byte of both memories out and back, the highest addresses too, and
// an erase that blanks them all. At the normal pace: the fast one's polls
// over a whole AT89S8252 are more port accesses than a rig records.
TEST(ChipTableWholeChip, EveryByteRoundTripsAndAnEraseBlanksThemAll) {
  for (const ChipModel* chip : AllChips()) {
    SCOPED_TRACE(chip->part);
    const ChipCase c{chip, false};
    ChipRig rig(*c.chip, *c.chip, c.fast);
    rig.image.SetLayout(c.chip->WholeLayout());
    ASSERT_EQ(rig.image.Size(), c.chip->codeSize + c.chip->dataSize);
    for (std::size_t i = 0; i < rig.image.Size(); ++i) rig.image.Set(i, Pattern(i));
    rig.Run(WriteJob);
    ASSERT_EQ(rig.outcomes.FailureCount, 0u) << rig.status.Get();
    EXPECT_EQ(rig.chip.Code(static_cast<unsigned>(c.chip->codeSize - 1)),
              Pattern(c.chip->codeSize - 1));
    if (c.chip->HasData()) {
      EXPECT_EQ(rig.chip.Data(static_cast<unsigned>(c.chip->dataSize - 1)),
                Pattern(c.chip->codeSize + c.chip->dataSize - 1));
    }

    rig.port.Clear();
    rig.image.FillAll(0x00);
    rig.Run(ReadJob);
    ASSERT_EQ(rig.outcomes.FailureCount, 0u) << rig.status.Get();
    for (std::size_t i = 0; i < rig.image.Size(); ++i) ASSERT_EQ(rig.image.Get(i), Pattern(i)) << i;

    ASSERT_TRUE(rig.chipOps.Erase(rig.Request()).Ok());
    ASSERT_TRUE(
        rig.chipOps.Read(Memory::Code, static_cast<unsigned>(c.chip->codeSize), 0, rig.Request())
            .Ok());
    for (std::size_t a = 0; a < c.chip->codeSize; ++a) ASSERT_EQ(rig.image.Get(a), 0xFF) << a;
    for (std::size_t a = 0; a < c.chip->dataSize; ++a) ASSERT_EQ(rig.chip.Data(a), 0xFF) << a;
    EXPECT_EQ(rig.chip.ViolationCount(), 0u)
        << (rig.chip.Violations().empty() ? "" : rig.chip.Violations().front().what);
  }
}

// A chip without EEPROM has no data area in its image, and a file with data
// for it is refused, whichever chip's EEPROM window the data is at.
TEST(ChipTableNoEeprom, AChipWithoutEepromRefusesDataForIt) {
  for (const ChipModel* chip : AllChips()) {
    if (chip->HasData()) continue;
    SCOPED_TRACE(chip->part);
    const ChipCase c{chip, false};
    ChipRig rig(*c.chip, *c.chip, c.fast);
    EXPECT_EQ(rig.image.DataSize(), 0u);
    EXPECT_FALSE(rig.ui.dataChecked);
    // Where the table's chips keep their EEPROM: the test's own chip is none
    // of them.
    for (const ChipModel& entry : ChipModels()) {
      const ChipModel* other = &entry;
      if (!other->HasData()) continue;
      const DataHexWindows windows = DataHexWindowsOf(other->WholeLayout());
      if (windows.bases[0] < c.chip->codeSize) continue;  // this chip's code is there
      SCOPED_TRACE(other->part);
      std::string text;
      const std::uint8_t byte = 0x5A;
      WriteHexDataRecords(text, &byte, 1, windows.bases[0]);
      WriteHexEndRecord(text);
      StatusText status;
      const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
      EXPECT_FALSE(ReadHexFile(bytes, rig.image, static_cast<unsigned>(c.chip->codeSize), status));
      EXPECT_EQ(status.Get(), kNoEepromText);
    }
    EXPECT_EQ(BinaryImageSizes(rig.image.Layout()), std::vector<std::size_t>{c.chip->codeSize});
  }
}

// The lock modes of a chip that takes them in order (the AT89S5x's 2, 3 and
// 4): each only after the one before it, read back with LB3-LB1 from the
// entry's shift on (the AT89S5x's `24 xx xx xx`, bits 4-2 of the fourth
// byte); from mode 2 on nothing is written, from mode 3 on the code reads
// blank.
struct LockCase {
  std::vector<int> modes;  // sent in this order, 2 to 4
  std::uint8_t bits;       // the lock bits that take, LB1 in bit 0
};

TEST(ChipTableLocks, ModesTakeOneAfterAnotherAndReadBackAtTheEntrysShift) {
  const LockCase cases[] = {
      {{}, 0x00},  {{2}, 0x01},    {{2, 3}, 0x03}, {{2, 3, 4}, 0x07}, {{4}, 0x00},
      {{3}, 0x00}, {{2, 4}, 0x01}, {{3, 2}, 0x01}, {{2, 2}, 0x01},
  };
  for (const ChipModel* chip : AllChips()) {
    const ChipModel& m = *chip;
    if (!m.locksInOrder) continue;
    for (const LockCase& c : cases) {
      SCOPED_TRACE(std::string(m.part) + " " + ::testing::PrintToString(c.modes));
      ChipRig rig(m, m, false);
      rig.chip.SetCode(7, 0x3C);
      ASSERT_EQ(rig.realProtocol.StartProgramming(rig.Request()), OpOutcome::Done);
      for (int mode : c.modes) {
        rig.realProtocol.SendFrame(WriteLockBitsFrame(m, mode - 2));
        rig.realProtocol.WaitNs(m.lockNs);
      }
      EXPECT_EQ(rig.realProtocol.SendFrame(ReadLockBitsFrame(m)), c.bits << m.lockReadShift);
      ASSERT_EQ(rig.realProtocol.EndProgramming(), OpOutcome::Done);

      const bool verifies = !m.LocksHide(c.bits);
      rig.image.Set(7, 0x11);
      const OpResult read = rig.chipOps.Read(Memory::Code, 8, 0, rig.Request());
      // A chip whose signature is hidden is not read: its blank bytes would
      // pass for the chip's.
      EXPECT_EQ(read.outcome, verifies ? OpOutcome::Done : OpOutcome::Protected);
      if (!verifies) {
        EXPECT_EQ(read.lockBits, c.bits);
        EXPECT_EQ(ProtectedChipText(read.lockBits),
                  std::string("The chip is protected (lock mode ") + (c.bits == 0x07 ? "4" : "3") +
                      "): its flash cannot be read back. Erasing it clears the protection.");
      }
      EXPECT_EQ(rig.image.Get(7), verifies ? 0x3C : 0x11);
      rig.image.Set(7, 0x5A);
      const OpOutcome write = rig.chipOps.Write(Memory::Code, 8, 0, rig.Request()).outcome;
      // From mode 3 on the signature reads blank too: the write stops before
      // its first byte, with the reason.
      EXPECT_EQ(write, c.bits == 0 ? OpOutcome::Done
                       : verifies  ? OpOutcome::WriteFailed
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
  for (const ChipModel* chip : AllChips()) {
    const ChipModel& m = *chip;
    // The chips whose byte write has a cycle of its own, in four-byte frames.
    if (m.writeCyclePeriods == 0 || m.form != FrameForm::OpcodeFirst) continue;
    SCOPED_TRACE(m.part);
    ChipRig rig(m, m, true);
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
TEST(ChipTablePages, FastReadsTakeWholePagesAndALockedChipsPagesAreNotRead) {
  for (const ChipModel* chip : AllChips()) {
    const ChipModel& m = *chip;
    if (m.readPage == 0) continue;
    SCOPED_TRACE(m.part);
    ChipRig rig(m, m, true);
    for (std::size_t i = 0; i < rig.image.Size(); ++i) rig.image.Set(i, Pattern(i));
    rig.Run(WriteJob);
    ASSERT_EQ(rig.outcomes.FailureCount, 0u) << rig.status.Get();
    rig.image.FillAll(0x00);
    rig.chip.ClearFrames();
    rig.Run(ReadJob);
    ASSERT_EQ(rig.outcomes.FailureCount, 0u) << rig.status.Get();
    for (std::size_t i = 0; i < m.codeSize; ++i) ASSERT_EQ(rig.image.Get(i), Pattern(i)) << i;
    // Each page's first and last bytes are read again singly.
    EXPECT_EQ(rig.FramesWithOpcode(m.readPage), m.codeSize / m.pageSize);
    EXPECT_EQ(rig.FramesWithOpcode(m.readCode), 2 * m.codeSize / m.pageSize);

    // A count that ends inside a page: one page, then its bytes singly.
    rig.image.FillAll(0x00);
    rig.chip.ClearFrames();
    ASSERT_TRUE(rig.chipOps.Read(Memory::Code, 300, 0, rig.Request()).Ok());
    for (std::size_t i = 0; i < 300; ++i) ASSERT_EQ(rig.image.Get(i), Pattern(i)) << i;
    EXPECT_EQ(rig.image.Get(300), 0x00);
    EXPECT_EQ(rig.FramesWithOpcode(m.readPage), 1u);
    EXPECT_EQ(rig.FramesWithOpcode(m.readCode), 2u + 44u);

    // A chip that takes the page read's header in the other form: the first
    // page disagrees with its byte reads, and every byte is read singly.
    SimFaults otherForm;
    otherForm.pageReadLowByte = true;
    rig.Faults(otherForm);
    rig.image.FillAll(0x00);
    rig.chip.ClearFrames();
    const OpResult fallback = rig.chipOps.Read(Memory::Code, 600, 0, rig.Request());
    ASSERT_TRUE(fallback.Ok());
    EXPECT_TRUE(fallback.pageReadDistrusted);
    EXPECT_EQ(fallback.failedAddress, 0u);
    for (std::size_t i = 0; i < 600; ++i) ASSERT_EQ(rig.image.Get(i), Pattern(i)) << i;
    EXPECT_EQ(rig.FramesWithOpcode(m.readPage), 1u);
    EXPECT_EQ(rig.FramesWithOpcode(m.readCode), 2u + 600u);
    rig.Faults(SimFaults{});

    // Locked, it hides its flash: no page is read.
    ASSERT_TRUE(rig.chipOps.Protect(rig.Request()).Ok());
    rig.chip.ClearFrames();
    EXPECT_EQ(rig.chipOps.Read(Memory::Code, m.codeSize, 0, rig.Request()).outcome,
              OpOutcome::Protected);
    EXPECT_EQ(rig.FramesWithOpcode(m.readPage), 0u);
    EXPECT_EQ(rig.chip.Code(5), Pattern(5));
    EXPECT_EQ(rig.chip.ViolationCount(), 0u)
        << (rig.chip.Violations().empty() ? "" : rig.chip.Violations().front().what);
  }
}

// A chip that answers with another signature: nothing is erased, written or
// locked, and the text names both. Every pair of chips with signatures that
// enter programming alike.
TEST(ChipTableSignature, WrongChipIsNeitherErasedWrittenNorLocked) {
  for (const ChipModel* inSocket : AllChips()) {
    for (const ChipModel* chosen : AllChips()) {
      if (inSocket == chosen || !inSocket->HasSignature() || !chosen->HasSignature() ||
          !EnterAlike(*inSocket, *chosen))
        continue;
      // Unlocked, and in lock mode 2 (lock bit 1 alone), which the
      // datasheets say leaves the signature readable: typed in here, not
      // taken from the entry under test.
      for (const std::uint8_t locks : {0x00, 0x01})
        for (bool fast : {false, true}) {
          SCOPED_TRACE(std::string(inSocket->part) + " for " + std::string(chosen->part) +
                       (fast ? " fast" : "") + " locks " + std::to_string(locks));
          ChipRig rig(*inSocket, *chosen, fast);
          rig.chip.SetLockBits(locks);
          rig.chip.SetCode(3, 0x5A);
          rig.Record.Set(Settings::AutoChipProtect, 1);
          rig.image.FillAll(0x00);
          rig.Run(WriteJob);
          EXPECT_EQ(rig.chipOps.Erase(rig.Request()).outcome, OpOutcome::WrongChip);
          const OpResult protect = rig.chipOps.Protect(rig.Request());
          EXPECT_EQ(protect.outcome, OpOutcome::WrongChip);
          EXPECT_EQ(protect.signature, inSocket->signature);
          EXPECT_EQ(rig.chip.Code(3), 0x5A);
          EXPECT_EQ(rig.chip.LockBits(), locks);
          EXPECT_EQ(rig.WriteFrames(), 0u);
          EXPECT_GT(rig.outcomes.FailureCount.load(), 0u);
          const std::string text = WrongChipText(protect);
          EXPECT_NE(text.find(SignatureText(inSocket->signature)), std::string::npos) << text;
          EXPECT_NE(text.find(std::string(chosen->part) + " ("), std::string::npos) << text;
          EXPECT_EQ(rig.chip.ViolationCount(), 0u);
        }
    }
  }
  // The texts name the table's chips by their signatures.
  ChipRig rig(ChipId::At89s51, ChipId::At89s52, false);
  const OpResult protect = rig.chipOps.Protect(rig.Request());
  EXPECT_NE(WrongChipText(protect).find("1E 51 06 (an AT89S51)"), std::string::npos);
}

TEST(ChipTableSignature, IdentifyReadsEachSignatureAndAChipWithoutOneDoesNotAnswerForIt) {
  for (const ChipModel* inSocket : AllChips()) {
    for (const ChipModel* chosen : AllChips()) {
      if (!chosen->HasSignature() || !EnterAlike(*inSocket, *chosen)) continue;
      SCOPED_TRACE(std::string(inSocket->part) + " for " + std::string(chosen->part));
      ChipRig rig(*inSocket, *chosen, false);
      const OpResult r = rig.chipOps.Identify(rig.Request());
      ASSERT_TRUE(r.Ok());
      EXPECT_EQ(r.signature, inSocket->signature);
      if (&ChipModelFor(inSocket->id) == inSocket) {  // one of the table's
        EXPECT_EQ(ChipModelWithSignature(r.signature), inSocket);
      }
      EXPECT_EQ(rig.WriteFrames(), 0u);
    }
  }
  // The AT89S8252 has no signature: its entry's zeros are no answer of it,
  // nor is a blank line's.
  EXPECT_EQ(ChipModelWithSignature({0x00, 0x00, 0x00}), nullptr);
  EXPECT_EQ(ChipModelWithSignature({0xFF, 0xFF, 0xFF}), nullptr);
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
  for (const ChipModel* chip : AllChips()) {
    const ChipModel& model = *chip;
    for (const FaultCase& f : cases) {
      for (bool fast : {false, true}) {
        SCOPED_TRACE(std::string(model.part) + " " + f.fault + (fast ? " fast" : ""));
        ChipRig rig(model, model, fast);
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
  for (const ChipModel* chip : AllChips()) {
    const ChipModel& model = *chip;
    for (bool fast : {false, true}) {
      SCOPED_TRACE(std::string(model.part) + (fast ? " fast" : ""));
      ChipRig rig(model, model, fast);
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
