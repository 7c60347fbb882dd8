// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "chip/BitTimings.h"
#include "chip/ChipOperations.h"
#include "chip/ChipProtocol.h"
#include "chip/HostCable.h"
#include "clock/VirtualClock.h"
#include "image/ImageBuffer.h"
#include "port/lpt/LptLines.h"
#include "sim/SimulatedChip.h"
#include "tests/support/CableJob.h"

// The serial programming frames as the chips' datasheets print them, typed
// in from their instruction set tables and never taken from the chip table:
// the host and the simulated chip both read that table, so only a record of
// its own can tell when an entry of it is wrong on both sides at once. Each
// frame is checked from both ends: the host's operations send it, and the
// simulated chip, handed it bit by bit at its pins, does what the datasheet
// says it does.
namespace torvane {
namespace {

// What the datasheets give besides the frames: the part, its memories and
// the chip erase's cycle (the AT89S5x's tERASE, 500 ms; for the AT89S8252
// pinned is the wait its program always kept, 30000 ticks of the PC's timer).
struct DatasheetChip {
  ChipId id;
  const char* part;
  unsigned codeSize;
  unsigned dataSize;
  std::int64_t eraseNs;
};

constexpr std::array kChips = {
    DatasheetChip{ChipId::At89s8252, "AT89S8252", 8192, 2048, TicksToNs(30000)},
    DatasheetChip{ChipId::At89s51, "AT89S51", 4096, 0, MillisToNs(500)},
    DatasheetChip{ChipId::At89s52, "AT89S52", 8192, 0, MillisToNs(500)},
};

const DatasheetChip& ChipOf(ChipId id) {
  for (const DatasheetChip& chip : kChips)
    if (chip.id == id) return chip;
  return kChips.front();
}

enum class Instruction {
  Enable,
  Erase,
  ReadCode,
  WriteCode,
  ReadData,
  WriteData,
  WriteLock,
  ReadLock,
  ReadSignature,
  ReadPage,
  WritePage,
};

const char* NameOf(Instruction instruction) {
  switch (instruction) {
    case Instruction::Enable:
      return "Enable";
    case Instruction::Erase:
      return "Erase";
    case Instruction::ReadCode:
      return "ReadCode";
    case Instruction::WriteCode:
      return "WriteCode";
    case Instruction::ReadData:
      return "ReadData";
    case Instruction::WriteData:
      return "WriteData";
    case Instruction::WriteLock:
      return "WriteLock";
    case Instruction::ReadLock:
      return "ReadLock";
    case Instruction::ReadSignature:
      return "ReadSignature";
    case Instruction::ReadPage:
      return "ReadPage";
    case Instruction::WritePage:
      return "WritePage";
  }
  return "?";
}

// One instruction of one chip, as its datasheet's table prints it.
struct DatasheetFrame {
  ChipId chip;
  Instruction instruction;
  // The bytes on MOSI, the data byte of a write included. A page read has
  // its two header bytes here; the page's 256 bytes are clocked out after
  // them in the same frame.
  std::vector<std::uint8_t> bytes;
  // Memory frames: the cell (a page read: the page's first). Signature: its
  // index.
  unsigned cell = 0;
  // The frame's last byte as the chip answers it, in the bits of
  // answerMask: the enable's answer, the signature byte, the lock bits, or
  // what the cell holds for a read.
  std::uint8_t answer = 0;
  std::uint8_t answerMask = 0xFF;
  // Write Lock: the lock bits (bit 0 LB1) once this frame and the chip's
  // lock frames above it have been sent to a blank chip. Read Lock: the lock
  // bits the chip holds when it answers.
  std::uint8_t lockBits = 0;
};

using Bytes = std::vector<std::uint8_t>;

DatasheetFrame Enable(ChipId chip, Bytes bytes, std::uint8_t answer) {
  return {chip, Instruction::Enable, std::move(bytes), 0, answer};
}
DatasheetFrame Erase(ChipId chip, Bytes bytes) {
  return {chip, Instruction::Erase, std::move(bytes)};
}
// Reads answer what the cell holds: the same byte its write row writes.
DatasheetFrame Read(ChipId chip, Instruction instruction, unsigned cell, Bytes bytes,
                    std::uint8_t holds) {
  return {chip, instruction, std::move(bytes), cell, holds};
}
DatasheetFrame Write(ChipId chip, Instruction instruction, unsigned cell, Bytes bytes) {
  return {chip, instruction, std::move(bytes), cell};
}
DatasheetFrame WriteLock(ChipId chip, Bytes bytes, std::uint8_t lockBitsAfter) {
  return {chip, Instruction::WriteLock, std::move(bytes), 0, 0, 0xFF, lockBitsAfter};
}
DatasheetFrame ReadLock(ChipId chip, Bytes bytes, std::uint8_t holds, std::uint8_t answer,
                        std::uint8_t answerMask) {
  return {chip, Instruction::ReadLock, std::move(bytes), 0, answer, answerMask, holds};
}
DatasheetFrame Signature(ChipId chip, unsigned index, Bytes bytes, std::uint8_t answer) {
  return {chip, Instruction::ReadSignature, std::move(bytes), index, answer};
}
DatasheetFrame Page(ChipId chip, unsigned firstCell, Bytes header) {
  return {chip, Instruction::ReadPage, std::move(header), firstCell};
}
DatasheetFrame PageWrite(ChipId chip, unsigned firstCell, Bytes header) {
  return {chip, Instruction::WritePage, std::move(header), firstCell};
}

constexpr ChipId k8252 = ChipId::At89s8252;
constexpr ChipId k51 = ChipId::At89s51;
constexpr ChipId k52 = ChipId::At89s52;
constexpr auto kCode = Instruction::ReadCode;
constexpr auto kCodeWrite = Instruction::WriteCode;
constexpr auto kData = Instruction::ReadData;
constexpr auto kDataWrite = Instruction::WriteData;

// Where the tables leave a bit as "x" (don't care), the bit is what the
// program sends: 0, except in the AT89S8252's lock frames, which send 1.
// The cells are 0x0000, 0x00FF, 0x0100, 0x1234 within the memory's size and
// its last one, each with a byte of its own: 3C, C3, 5A, A5, 96.
const std::vector<DatasheetFrame> kFrames = {
    // AT89S8252 (0401G): three bytes. Code frames are "aaaa a001" / "aaaa
    // a010" (A12..A8 above the opcode), low address, data; data frames
    // "00aa a101" / "00aa a110" (A10..A8). The datasheet prints no answer to
    // Programming Enable: pinned is the one the program waits for, its
    // second byte again in the third.
    Enable(k8252, {0xAC, 0x53, 0x00}, 0x53),
    Erase(k8252, {0xAC, 0x04, 0x00}),  // "xxxx x100"
    Read(k8252, kCode, 0x0000, {0x01, 0x00, 0x00}, 0x3C),
    Read(k8252, kCode, 0x00FF, {0x01, 0xFF, 0x00}, 0xC3),
    Read(k8252, kCode, 0x0100, {0x09, 0x00, 0x00}, 0x5A),
    Read(k8252, kCode, 0x1234, {0x91, 0x34, 0x00}, 0xA5),
    Read(k8252, kCode, 0x1FFF, {0xF9, 0xFF, 0x00}, 0x96),
    Write(k8252, kCodeWrite, 0x0000, {0x02, 0x00, 0x3C}),
    Write(k8252, kCodeWrite, 0x00FF, {0x02, 0xFF, 0xC3}),
    Write(k8252, kCodeWrite, 0x0100, {0x0A, 0x00, 0x5A}),
    Write(k8252, kCodeWrite, 0x1234, {0x92, 0x34, 0xA5}),
    Write(k8252, kCodeWrite, 0x1FFF, {0xFA, 0xFF, 0x96}),
    Read(k8252, kData, 0x000, {0x05, 0x00, 0x00}, 0x3C),
    Read(k8252, kData, 0x0FF, {0x05, 0xFF, 0x00}, 0xC3),
    Read(k8252, kData, 0x100, {0x0D, 0x00, 0x00}, 0x5A),
    Read(k8252, kData, 0x234, {0x15, 0x34, 0x00}, 0xA5),
    Read(k8252, kData, 0x7FF, {0x3D, 0xFF, 0x00}, 0x96),
    Write(k8252, kDataWrite, 0x000, {0x06, 0x00, 0x3C}),
    Write(k8252, kDataWrite, 0x0FF, {0x06, 0xFF, 0xC3}),
    Write(k8252, kDataWrite, 0x100, {0x0E, 0x00, 0x5A}),
    Write(k8252, kDataWrite, 0x234, {0x16, 0x34, 0xA5}),
    Write(k8252, kDataWrite, 0x7FF, {0x3E, 0xFF, 0x96}),
    // "LB1 LB2 LB3 x x111": a 0 programs that lock bit; the program sends
    // one frame for each, LB1 first.
    WriteLock(k8252, {0xAC, 0x7F, 0x00}, 0x01),
    WriteLock(k8252, {0xAC, 0xBF, 0x00}, 0x03),
    WriteLock(k8252, {0xAC, 0xDF, 0x00}, 0x07),

    // AT89S51 (2487D): four bytes, the opcode first. Code frames carry
    // "xxxx A11..A8", "A7..A0", then the data byte (out on MISO for a read).
    Enable(k51, {0xAC, 0x53, 0x00, 0x00}, 0x69),
    Erase(k51, {0xAC, 0x80, 0x00, 0x00}),  // "100x xxxx"
    Read(k51, kCode, 0x0000, {0x20, 0x00, 0x00, 0x00}, 0x3C),
    Read(k51, kCode, 0x00FF, {0x20, 0x00, 0xFF, 0x00}, 0xC3),
    Read(k51, kCode, 0x0100, {0x20, 0x01, 0x00, 0x00}, 0x5A),
    Read(k51, kCode, 0x0234, {0x20, 0x02, 0x34, 0x00}, 0xA5),
    Read(k51, kCode, 0x0FFF, {0x20, 0x0F, 0xFF, 0x00}, 0x96),
    Write(k51, kCodeWrite, 0x0000, {0x40, 0x00, 0x00, 0x3C}),
    Write(k51, kCodeWrite, 0x00FF, {0x40, 0x00, 0xFF, 0xC3}),
    Write(k51, kCodeWrite, 0x0100, {0x40, 0x01, 0x00, 0x5A}),
    Write(k51, kCodeWrite, 0x0234, {0x40, 0x02, 0x34, 0xA5}),
    Write(k51, kCodeWrite, 0x0FFF, {0x40, 0x0F, 0xFF, 0x96}),
    // "1110 00B1B2": modes 2, 3 and 4, each after the one before, as the
    // datasheet asks; mode 2 programs LB1, mode 3 LB2, mode 4 LB3.
    WriteLock(k51, {0xAC, 0xE1, 0x00, 0x00}, 0x01),
    WriteLock(k51, {0xAC, 0xE2, 0x00, 0x00}, 0x03),
    WriteLock(k51, {0xAC, 0xE3, 0x00, 0x00}, 0x07),
    // "xx LB3 LB2 LB1 xx", a programmed bit read as 1.
    ReadLock(k51, {0x24, 0x00, 0x00, 0x00}, 0x03, 0x0C, 0x1C),
    // At 000H, 100H and 200H: "xxxx A11..A8", "A7 xxx xxx0".
    Signature(k51, 0, {0x28, 0x00, 0x00, 0x00}, 0x1E),
    Signature(k51, 1, {0x28, 0x01, 0x00, 0x00}, 0x51),
    Signature(k51, 2, {0x28, 0x02, 0x00, 0x00}, 0x06),
    // "0011 0000", "xxxx A11..A8", then bytes 0 to 255 of the page out.
    Page(k51, 0x0000, {0x30, 0x00}),
    Page(k51, 0x0100, {0x30, 0x01}),
    Page(k51, 0x0200, {0x30, 0x02}),
    Page(k51, 0x0F00, {0x30, 0x0F}),
    // "0101 0000", "xxxx A11..A8", then bytes 0 to 255 of the page in.
    PageWrite(k51, 0x0000, {0x50, 0x00}),
    PageWrite(k51, 0x0F00, {0x50, 0x0F}),

    // AT89S52 (1919D): as the AT89S51, with A12 in "xxx A12..A8".
    Enable(k52, {0xAC, 0x53, 0x00, 0x00}, 0x69),
    Erase(k52, {0xAC, 0x80, 0x00, 0x00}),
    Read(k52, kCode, 0x0000, {0x20, 0x00, 0x00, 0x00}, 0x3C),
    Read(k52, kCode, 0x00FF, {0x20, 0x00, 0xFF, 0x00}, 0xC3),
    Read(k52, kCode, 0x0100, {0x20, 0x01, 0x00, 0x00}, 0x5A),
    Read(k52, kCode, 0x1234, {0x20, 0x12, 0x34, 0x00}, 0xA5),
    Read(k52, kCode, 0x1FFF, {0x20, 0x1F, 0xFF, 0x00}, 0x96),
    Write(k52, kCodeWrite, 0x0000, {0x40, 0x00, 0x00, 0x3C}),
    Write(k52, kCodeWrite, 0x00FF, {0x40, 0x00, 0xFF, 0xC3}),
    Write(k52, kCodeWrite, 0x0100, {0x40, 0x01, 0x00, 0x5A}),
    Write(k52, kCodeWrite, 0x1234, {0x40, 0x12, 0x34, 0xA5}),
    Write(k52, kCodeWrite, 0x1FFF, {0x40, 0x1F, 0xFF, 0x96}),
    WriteLock(k52, {0xAC, 0xE1, 0x00, 0x00}, 0x01),
    WriteLock(k52, {0xAC, 0xE2, 0x00, 0x00}, 0x03),
    WriteLock(k52, {0xAC, 0xE3, 0x00, 0x00}, 0x07),
    ReadLock(k52, {0x24, 0x00, 0x00, 0x00}, 0x03, 0x0C, 0x1C),
    Signature(k52, 0, {0x28, 0x00, 0x00, 0x00}, 0x1E),
    Signature(k52, 1, {0x28, 0x01, 0x00, 0x00}, 0x52),
    Signature(k52, 2, {0x28, 0x02, 0x00, 0x00}, 0x06),
    Page(k52, 0x0000, {0x30, 0x00}),
    Page(k52, 0x0100, {0x30, 0x01}),
    Page(k52, 0x1200, {0x30, 0x12}),
    Page(k52, 0x1F00, {0x30, 0x1F}),
    PageWrite(k52, 0x0000, {0x50, 0x00}),
    PageWrite(k52, 0x1200, {0x50, 0x12}),
    PageWrite(k52, 0x1F00, {0x50, 0x1F}),
};

constexpr unsigned kPageSize = 256;

// The chip's frames of one instruction, in the table's order.
std::vector<DatasheetFrame> Rows(ChipId chip, Instruction instruction) {
  std::vector<DatasheetFrame> out;
  for (const DatasheetFrame& row : kFrames)
    if (row.chip == chip && row.instruction == instruction) out.push_back(row);
  return out;
}

// A frame as the simulated chip records it: four bytes, unused ones 0 (a
// page read: its header).
using Recorded = std::array<std::uint8_t, 4>;

Recorded AsRecorded(const DatasheetFrame& row) {
  Recorded out{};
  for (std::size_t i = 0; i < row.bytes.size() && i < out.size(); ++i) out[i] = row.bytes[i];
  return out;
}

// The frames of these instructions one after another, each with all its
// rows (none for an instruction the chip's datasheet does not have).
std::vector<Recorded> Sequence(ChipId chip, std::initializer_list<Instruction> instructions) {
  std::vector<Recorded> out;
  for (Instruction instruction : instructions)
    for (const DatasheetFrame& row : Rows(chip, instruction)) out.push_back(AsRecorded(row));
  return out;
}

std::string Hex(std::span<const std::uint8_t> frame) {
  std::string out;
  char text[4];
  for (std::uint8_t b : frame) {
    std::snprintf(text, sizeof text, "%02X ", b);
    out += text;
  }
  return out;
}

std::string RowName(const DatasheetFrame& row) {
  char suffix[16] = "";
  switch (row.instruction) {
    case Instruction::Enable:
    case Instruction::Erase:
    case Instruction::ReadLock:
      break;
    case Instruction::WriteLock:
      std::snprintf(suffix, sizeof suffix, "_%02X", row.lockBits);
      break;
    default:
      std::snprintf(suffix, sizeof suffix, "_%04X", row.cell);
  }
  return std::string(ChipOf(row.chip).part) + "_" + NameOf(row.instruction) + suffix;
}

// How a failing case names its row.
void PrintTo(const DatasheetFrame& row, std::ostream* os) {
  *os << RowName(row) << ": " << Hex(row.bytes);
}

// Waits long enough for any of the three chips after a frame that starts a
// self-timed cycle.
std::int64_t WaitAfter(Instruction instruction) {
  switch (instruction) {
    case Instruction::Erase:
      return MillisToNs(1000);
    case Instruction::WritePage:
    case Instruction::WriteCode:
    case Instruction::WriteData:
    case Instruction::WriteLock:
      return MillisToNs(20);
    default:
      return 0;
  }
}

// A programmer that knows only the datasheets: the table's bytes clocked
// into the simulated chip through the host's shifter, at normal
// programming's bit.
struct DatasheetProgrammer {
  explicit DatasheetProgrammer(ChipId id) : id(id) { chip.SetModel(id); }

  // Power, the reset pulse, and the lines ready for the first frame.
  bool Open() {
    std::string error;
    if (!cable.Open(CableSession{}, error)) return false;
    testing::PowerAndReset(cable);
    return true;
  }
  // Each byte the chip answered while the frame went out, after the wait
  // the frame asks for.
  Bytes Send(const Bytes& bytes, Instruction instruction) {
    Bytes answer(bytes.size());
    cable.Exchange(bytes, answer, kNormalBitTiming);
    cable.Wait(WaitAfter(instruction));
    return answer;
  }
  Bytes Send(const DatasheetFrame& row) { return Send(row.bytes, row.instruction); }
  // The chip's own Programming Enable; its answer.
  std::uint8_t Enable() { return Send(Rows(id, Instruction::Enable).front()).back(); }

  ChipId id;
  VirtualClock clock;
  SimulatedChip chip{clock};
  SimulatedPort port{chip};
  LptLines lines{port};
  HostCable cable{lines, clock};
};

void Fill(DatasheetProgrammer& p, bool code, std::uint8_t value) {
  const DatasheetChip& chip = ChipOf(p.id);
  for (unsigned a = 0; a < (code ? chip.codeSize : chip.dataSize); ++a)
    code ? p.chip.SetCode(a, value) : p.chip.SetData(a, value);
}

unsigned CellsHolding(DatasheetProgrammer& p, bool code, std::uint8_t value) {
  const DatasheetChip& chip = ChipOf(p.id);
  unsigned n = 0;
  for (unsigned a = 0; a < (code ? chip.codeSize : chip.dataSize); ++a)
    n += (code ? p.chip.Code(a) : p.chip.Data(a)) == value;
  return n;
}

class SimulatedChipTakes : public ::testing::TestWithParam<DatasheetFrame> {};

TEST_P(SimulatedChipTakes, TheDatasheetFrame) {
  const DatasheetFrame& row = GetParam();
  DatasheetProgrammer p(row.chip);
  ASSERT_TRUE(p.Open());
  switch (row.instruction) {
    case Instruction::Enable: {
      // Before it the chip acts on nothing; its answer comes in the last
      // byte.
      const DatasheetFrame write = Rows(row.chip, Instruction::WriteCode).front();
      p.Send(write);
      EXPECT_EQ(p.chip.Code(write.cell), 0xFF) << "a write before the enable took";
      EXPECT_EQ(p.Send(row).back(), row.answer);
      p.Send(write);
      EXPECT_EQ(p.chip.Code(write.cell), write.bytes.back()) << "the enable did not take";
      break;
    }
    case Instruction::Erase:
      ASSERT_EQ(p.Enable(), Rows(row.chip, Instruction::Enable).front().answer);
      Fill(p, true, 0x00);
      Fill(p, false, 0x00);
      p.chip.SetLockBits(0x07);
      p.Send(row);
      EXPECT_EQ(CellsHolding(p, true, 0xFF), ChipOf(row.chip).codeSize);
      EXPECT_EQ(CellsHolding(p, false, 0xFF), ChipOf(row.chip).dataSize);
      EXPECT_EQ(p.chip.LockBits(), 0x00);
      break;
    case Instruction::ReadCode:
    case Instruction::ReadData: {
      // Every other cell holds the complement, so that a frame that reaches
      // another cell shows.
      const bool code = row.instruction == Instruction::ReadCode;
      p.Enable();
      Fill(p, code, static_cast<std::uint8_t>(~row.answer));
      code ? p.chip.SetCode(row.cell, row.answer) : p.chip.SetData(row.cell, row.answer);
      EXPECT_EQ(p.Send(row).back(), row.answer);
      break;
    }
    case Instruction::WriteCode:
    case Instruction::WriteData: {
      const bool code = row.instruction == Instruction::WriteCode;
      const std::uint8_t d = row.bytes.back();
      p.Enable();
      Fill(p, code, static_cast<std::uint8_t>(~d));
      p.Send(row);
      EXPECT_EQ(code ? p.chip.Code(row.cell) : p.chip.Data(row.cell), d);
      EXPECT_EQ(CellsHolding(p, code, d), 1u) << "the write reached another cell";
      break;
    }
    case Instruction::WriteLock:
      // The chip's lock frames from the first up to this one.
      p.Enable();
      for (const DatasheetFrame& lock : Rows(row.chip, Instruction::WriteLock)) {
        p.Send(lock);
        if (lock.lockBits == row.lockBits) break;
      }
      EXPECT_EQ(p.chip.LockBits(), row.lockBits);
      break;
    case Instruction::ReadLock:
      p.Enable();
      p.chip.SetLockBits(row.lockBits);
      EXPECT_EQ(p.Send(row).back() & row.answerMask, row.answer);
      break;
    case Instruction::ReadSignature:
      p.Enable();
      EXPECT_EQ(p.Send(row).back(), row.answer);
      break;
    case Instruction::ReadPage: {
      p.Enable();
      for (unsigned a = 0; a < ChipOf(row.chip).codeSize; ++a)
        p.chip.SetCode(a, static_cast<std::uint8_t>(a / kPageSize == row.cell / kPageSize
                                                        ? (a % kPageSize) ^ 0x5A
                                                        : 0xFF));
      Bytes frame = row.bytes;
      frame.resize(row.bytes.size() + kPageSize, 0x00);
      const Bytes answer = p.Send(frame, row.instruction);
      for (unsigned i = 0; i < kPageSize; ++i)
        ASSERT_EQ(answer[row.bytes.size() + i], (i ^ 0x5A)) << "byte " << i << " of the page";
      // The frame ended with the page's last byte: the next one is a frame
      // of its own.
      p.chip.SetCode(0, 0xC3);
      EXPECT_EQ(
          p.Send(Rows(row.chip, Instruction::ReadCode).front().bytes, Instruction::ReadCode).back(),
          0xC3);
      break;
    }
    case Instruction::WritePage: {
      // The page's bytes are frames of their own if read four at a time:
      // an erase, the lock frames, a write elsewhere. None of them may act.
      p.Enable();
      Fill(p, true, 0x00);
      const Bytes pattern = {0xAC, 0x80, 0x00, 0x00, 0xAC, 0xE3, 0x00, 0x00,
                             0x40, 0x00, 0x01, 0x99, 0xAC, 0x53, 0x00, 0x00};
      Bytes frame = row.bytes;
      for (unsigned i = 0; i < kPageSize; ++i) frame.push_back(pattern[i % pattern.size()]);
      p.Send(frame, row.instruction);
      for (unsigned i = 0; i < kPageSize; ++i)
        ASSERT_EQ(p.chip.Code(row.cell + i), pattern[i % pattern.size()]) << "byte " << i;
      unsigned changedElsewhere = 0;
      for (unsigned a = 0; a < ChipOf(row.chip).codeSize; ++a)
        changedElsewhere += a / kPageSize != row.cell / kPageSize && p.chip.Code(a) != 0x00;
      EXPECT_EQ(changedElsewhere, 0u) << "the page write reached another page";
      EXPECT_EQ(p.chip.LockBits(), 0x00);
      break;
    }
  }
  EXPECT_EQ(p.chip.ViolationCount(), 0u) << p.chip.Violations().front().what;
}

INSTANTIATE_TEST_SUITE_P(Datasheet, SimulatedChipTakes, ::testing::ValuesIn(kFrames),
                         [](const auto& info) { return RowName(info.param); });

// A frame no row of its chip's table has: on silicon it might do anything,
// so the simulated chip reports it with the timing violations once the
// program is in step with it.
struct ForeignFrame {
  ChipId chip;
  Bytes bytes;
};

void PrintTo(const ForeignFrame& frame, std::ostream* os) {
  *os << ChipOf(frame.chip).part << ": " << Hex(frame.bytes);
}

class SimulatedChipReports : public ::testing::TestWithParam<ForeignFrame> {};

TEST_P(SimulatedChipReports, AFrameItsDatasheetHasNot) {
  DatasheetProgrammer p(GetParam().chip);
  ASSERT_TRUE(p.Open());
  p.Enable();
  // Before a frame of its own the chip cannot tell the program is in step
  // with it: a probe's frames, or another chip's, say nothing yet.
  p.Send(GetParam().bytes, Instruction::ReadCode);
  EXPECT_EQ(p.chip.ViolationCount(), 0u) << p.chip.Violations().front().what;
  p.Send(Rows(GetParam().chip, Instruction::ReadCode).front());
  p.Send(GetParam().bytes, Instruction::ReadCode);
  ASSERT_EQ(p.chip.ViolationCount(), 1u);
  EXPECT_NE(p.chip.Violations().front().what.find("is none of the"), std::string::npos)
      << p.chip.Violations().front().what;
}

INSTANTIATE_TEST_SUITE_P(Datasheet, SimulatedChipReports,
                         ::testing::Values(ForeignFrame{k8252, {0x03, 0x00, 0x00}},
                                           ForeignFrame{k8252, {0xAC, 0x00, 0x00}},
                                           ForeignFrame{k51, {0x60, 0x00, 0x00, 0x00}},
                                           ForeignFrame{k51, {0xAC, 0x40, 0x00, 0x00}},
                                           ForeignFrame{k52, {0x00, 0x00, 0x00, 0x00}},
                                           ForeignFrame{k52, {0xAC, 0x20, 0x00, 0x00}}));

// The signature's bytes sit at 000H, 100H and 200H alone: a read of any
// other address of the signature frame answers none of them.
class SimulatedChipSignature : public ::testing::TestWithParam<ChipId> {};

TEST_P(SimulatedChipSignature, SitsAtItsThreeCellsAlone) {
  DatasheetProgrammer p(GetParam());
  ASSERT_TRUE(p.Open());
  p.Enable();
  std::vector<std::uint8_t> signature;
  for (const DatasheetFrame& row : Rows(GetParam(), Instruction::ReadSignature))
    signature.push_back(row.answer);
  for (const unsigned address : {0x001u, 0x030u, 0x031u, 0x080u, 0x0FFu, 0x101u, 0x230u}) {
    const Bytes frame = {0x28, static_cast<std::uint8_t>(address >> 8),
                         static_cast<std::uint8_t>(address), 0x00};
    const std::uint8_t answer = p.Send(frame, Instruction::ReadSignature).back();
    EXPECT_EQ(std::count(signature.begin(), signature.end(), answer), 0)
        << "address " << address << " answered " << static_cast<int>(answer);
  }
}

INSTANTIATE_TEST_SUITE_P(Datasheet, SimulatedChipSignature, ::testing::Values(k51, k52),
                         [](const auto& info) { return std::string(ChipOf(info.param).part); });

// The program's own way to the simulated chip, at either pace.
struct HostRig {
  HostRig(ChipId id, bool fast) : id(id) {
    chip.SetModel(id);
    image.SetLayout(ChipModelFor(ChipId::At89s8252).WholeLayout());
    request.chip = id;
    request.pace = fast ? FastPace(kMinCrystalHz, ChipModelFor(id)) : NormalPace();
    request.cable.normalTiming = !fast;
  }

  std::vector<Recorded> Frames() const { return chip.WideFrames(); }

  ChipId id;
  VirtualClock clock;
  SimulatedChip chip{clock};
  SimulatedPort port{chip};
  LptLines lines{port};
  HostCable cable{lines, clock};
  std::atomic<bool> stop{false};
  ChipProtocol protocol{cable, stop};
  ImageBuffer image;
  ChipOperations ops{protocol, image, {}};
  OpRequest request;
};

struct HostCase {
  ChipId chip;
  bool fast;
};

std::vector<HostCase> HostCases() {
  std::vector<HostCase> out;
  for (const DatasheetChip& chip : kChips)
    for (bool fast : {false, true}) out.push_back({chip.id, fast});
  return out;
}

std::string HostCaseName(const ::testing::TestParamInfo<HostCase>& info) {
  return std::string(ChipOf(info.param.chip).part) + (info.param.fast ? "_Fast" : "_Normal");
}

void ExpectFrames(const std::vector<Recorded>& sent, const std::vector<Recorded>& expected) {
  ASSERT_EQ(sent.size(), expected.size());
  for (std::size_t i = 0; i < sent.size(); ++i)
    EXPECT_EQ(Hex(sent[i]), Hex(expected[i])) << "frame " << i;
}

// Every frame of rows is among those sent, and the operation began and
// ended with the chip's enable.
void ExpectAmong(const std::vector<Recorded>& sent, const std::vector<DatasheetFrame>& rows) {
  ASSERT_FALSE(sent.empty());
  const Recorded enable = AsRecorded(Rows(rows.front().chip, Instruction::Enable).front());
  EXPECT_EQ(Hex(sent.front()), Hex(enable));
  EXPECT_EQ(Hex(sent.back()), Hex(enable));
  for (const DatasheetFrame& row : rows)
    EXPECT_NE(std::find(sent.begin(), sent.end(), AsRecorded(row)), sent.end())
        << RowName(row) << ": " << Hex(AsRecorded(row)) << "never sent";
}

class HostSends : public ::testing::TestWithParam<HostCase> {};

using I = Instruction;

TEST_P(HostSends, TheDatasheetFramesToErase) {
  HostRig rig(GetParam().chip, GetParam().fast);
  // The simulated chip's erase lasts the datasheet's cycle, not the entry's:
  // the host must wait it out before its next frame.
  ChipModel sheet = ChipModelFor(GetParam().chip);
  sheet.eraseNs = ChipOf(GetParam().chip).eraseNs;
  rig.chip.SetModel(sheet);
  ASSERT_TRUE(rig.ops.Erase(rig.request).Ok());
  EXPECT_EQ(rig.chip.ViolationCount(), 0u) << rig.chip.Violations().front().what;
  // A chip with a signature is asked for it before anything is changed.
  ExpectFrames(rig.Frames(), Sequence(rig.id, {I::Enable, I::ReadSignature, I::Erase, I::Enable}));
}

TEST_P(HostSends, TheDatasheetFramesToProtect) {
  HostRig rig(GetParam().chip, GetParam().fast);
  ASSERT_TRUE(rig.ops.Protect(rig.request).Ok());
  ExpectFrames(rig.Frames(),
               Sequence(rig.id, {I::Enable, I::ReadSignature, I::WriteLock, I::Enable}));
  EXPECT_EQ(rig.chip.LockBits(), 0x07);
}

TEST_P(HostSends, TheDatasheetFramesToIdentifyAndReadTheLockBits) {
  HostRig rig(GetParam().chip, GetParam().fast);
  const auto signature = Rows(rig.id, I::ReadSignature);
  const auto readLock = Rows(rig.id, I::ReadLock);
  if (signature.empty()) {
    EXPECT_EQ(rig.ops.ReadLockBits(rig.request), std::nullopt);
    EXPECT_EQ(rig.chip.FrameCount(), 0u);
    return;
  }
  const OpResult identified = rig.ops.Identify(rig.request);
  ASSERT_TRUE(identified.Ok());
  for (const DatasheetFrame& row : signature) EXPECT_EQ(identified.signature[row.cell], row.answer);
  ExpectFrames(rig.Frames(), Sequence(rig.id, {I::Enable, I::ReadSignature, I::Enable}));

  rig.chip.ClearFrames();
  rig.chip.SetLockBits(readLock.front().lockBits);
  EXPECT_EQ(rig.ops.ReadLockBits(rig.request), readLock.front().lockBits);
  ExpectFrames(rig.Frames(), Sequence(rig.id, {I::Enable, I::ReadLock, I::Enable}));
}

INSTANTIATE_TEST_SUITE_P(Datasheet, HostSends, ::testing::ValuesIn(HostCases()), HostCaseName);

// The memories' reads and writes: each chip's code flash, and the data
// EEPROM where there is one, at either pace.
struct MemoryCase {
  ChipId chip;
  Memory memory;
  bool fast;
};

std::vector<MemoryCase> MemoryCases() {
  std::vector<MemoryCase> out;
  for (const HostCase& c : HostCases()) {
    out.push_back({c.chip, Memory::Code, c.fast});
    if (ChipOf(c.chip).dataSize != 0) out.push_back({c.chip, Memory::Data, c.fast});
  }
  return out;
}

class HostSendsToMemory : public ::testing::TestWithParam<MemoryCase> {
 protected:
  bool Code() const { return GetParam().memory == Memory::Code; }
  unsigned Size() const {
    const DatasheetChip& chip = ChipOf(GetParam().chip);
    return Code() ? chip.codeSize : chip.dataSize;
  }
  unsigned ImageOffset() const { return Code() ? 0 : ChipOf(GetParam().chip).codeSize; }
  std::vector<DatasheetFrame> ReadRows() const {
    return Rows(GetParam().chip, Code() ? I::ReadCode : I::ReadData);
  }
  std::vector<DatasheetFrame> WriteRows() const {
    return Rows(GetParam().chip, Code() ? I::WriteCode : I::WriteData);
  }
};

TEST_P(HostSendsToMemory, TheDatasheetFramesToWriteEachCell) {
  HostRig rig(GetParam().chip, GetParam().fast);
  // An erased chip: at the fast pace only the table's cells are written.
  rig.request.erasedInJob = true;
  for (unsigned a = 0; a < Size(); ++a) rig.image.Set(ImageOffset() + a, 0xFF);
  for (const DatasheetFrame& row : WriteRows())
    rig.image.Set(ImageOffset() + row.cell, row.bytes.back());
  const OpResult result = rig.ops.Write(GetParam().memory, Size(), ImageOffset(), rig.request);
  ASSERT_TRUE(result.Ok()) << "failed at " << result.failedAddress;
  // Each write is read back with the read frame of the same cell.
  ExpectAmong(rig.Frames(), WriteRows());
  ExpectAmong(rig.Frames(), ReadRows());
  for (const DatasheetFrame& row : WriteRows())
    EXPECT_EQ(Code() ? rig.chip.Code(row.cell) : rig.chip.Data(row.cell), row.bytes.back());
  EXPECT_EQ(rig.chip.ViolationCount(), 0u) << rig.chip.Violations().front().what;
}

TEST_P(HostSendsToMemory, TheDatasheetFramesToReadEachCell) {
  HostRig rig(GetParam().chip, GetParam().fast);
  for (const DatasheetFrame& row : ReadRows())
    Code() ? rig.chip.SetCode(row.cell, row.answer) : rig.chip.SetData(row.cell, row.answer);
  const OpResult result = rig.ops.Read(GetParam().memory, Size(), ImageOffset(), rig.request);
  ASSERT_TRUE(result.Ok());
  // At the fast pace a chip that reads whole pages reads the code flash so.
  const auto pages = Rows(GetParam().chip, I::ReadPage);
  const bool paged = GetParam().fast && Code() && !pages.empty();
  ExpectAmong(rig.Frames(), paged ? pages : ReadRows());
  for (const DatasheetFrame& row : ReadRows())
    EXPECT_EQ(rig.image.Get(ImageOffset() + row.cell), row.answer) << RowName(row);
  EXPECT_EQ(rig.chip.ViolationCount(), 0u) << rig.chip.Violations().front().what;
}

INSTANTIATE_TEST_SUITE_P(Datasheet, HostSendsToMemory, ::testing::ValuesIn(MemoryCases()),
                         [](const auto& info) {
                           return std::string(ChipOf(info.param.chip).part) +
                                  (info.param.memory == Memory::Code ? "_Code" : "_Data") +
                                  (info.param.fast ? "_Fast" : "_Normal");
                         });

}  // namespace
}  // namespace torvane
