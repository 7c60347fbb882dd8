// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/SimulatedChip.h"

#include <algorithm>
#include <cstdio>

#include "chip/ChipCommands.h"

namespace torvane {
namespace {

constexpr std::size_t kKeptFrames = 100'000;
constexpr std::size_t kKeptViolations = 1000;

enum class Op {
  None,
  Enable,
  Erase,
  LockBits,
  ReadCode,
  WriteCode,
  ReadData,
  WriteData,
  ReadLock,
  ReadSignature
};

struct Command {
  Op op = Op::None;
  unsigned address = 0;
  std::uint8_t lockBits = 0;
};

// The lock bits a lock frame with this second byte programs, or nothing
// when it is none of the chip's lock frames.
std::optional<std::uint8_t> LockBitsOf(const ChipModel& m, std::uint8_t second) {
  for (std::size_t i = 0; i < m.lockSeconds.size(); ++i)
    if (second == m.lockSeconds[i]) return static_cast<std::uint8_t>(1u << i);
  if (!m.lockFramesCombine) return std::nullopt;
  // The bits the lock frames clear may be cleared together, no other.
  std::uint8_t cleared = 0;
  for (const std::uint8_t lock : m.lockSeconds) cleared |= static_cast<std::uint8_t>(~lock);
  if ((second | cleared) != 0xFF) return std::nullopt;
  std::uint8_t bits = 0;
  for (std::size_t i = 0; i < m.lockSeconds.size(); ++i)
    if ((second & ~m.lockSeconds[i] & 0xFF) == 0) bits |= static_cast<std::uint8_t>(1u << i);
  return bits != 0 ? std::optional(bits) : std::nullopt;
}

// Frames that start with 0xAC, by their second byte.
Command DecodeAc(const ChipModel& m, std::uint8_t second) {
  if (second == m.enableSecond) return {Op::Enable};
  if ((second & m.eraseMask) == (m.eraseSecond & m.eraseMask)) return {Op::Erase};
  if (const auto bits = LockBitsOf(m, second)) return {Op::LockBits, 0, *bits};
  return {};
}

// A memory frame's opcode and address, by the chip's frame form: in the
// AT89S8252's three bytes the opcode in the low bits of the first byte and
// the high address bits above it; in the AT89S5x's four the opcode, the high
// and the low address byte.
struct MemoryFrame {
  std::uint8_t op;
  unsigned code, data;  // the address, by the memory's high bits
};
MemoryFrame SplitMemoryFrame(const ChipModel& m, std::uint8_t b1, std::uint8_t b2,
                             std::uint8_t b3) {
  if (m.form == FrameForm::AddressInOpcode)
    return {static_cast<std::uint8_t>(b1 & ~m.codeHighMask),
            static_cast<unsigned>(b1 & m.codeHighMask) << 5 | b2,
            static_cast<unsigned>(b1 & m.dataHighMask) << 5 | b2};
  return {b1, static_cast<unsigned>(b2 & m.codeHighMask) << 8 | b3,
          static_cast<unsigned>(b2 & m.dataHighMask) << 8 | b3};
}

// The frame whose bytes before its data byte are b1, b2 (and b3 for a
// four-byte frame), decoded from the chip's entry; 0 opcodes are frames the
// chip has not.
Command DecodeFrame(const ChipModel& m, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
  if (b1 == 0xAC) return DecodeAc(m, b2);
  const MemoryFrame f = SplitMemoryFrame(m, b1, b2, b3);
  if (f.op == m.readCode) return {Op::ReadCode, f.code};
  if (f.op == m.writeCode) return {Op::WriteCode, f.code};
  if (m.readData != 0 && f.op == m.readData) return {Op::ReadData, f.data};
  if (m.writeData != 0 && f.op == m.writeData) return {Op::WriteData, f.data};
  if (m.readLock != 0 && b1 == m.readLock) return {Op::ReadLock};
  // The signature's address is sent as a code cell's: its bytes sit at
  // 0x000, 0x100 and 0x200.
  if (m.readSignature != 0 && b1 == m.readSignature) return {Op::ReadSignature, f.code};
  return {};
}

// head holds the frame's bytes before its data byte.
Command Decode(const ChipModel& m, std::uint32_t head) {
  if (m.frameBytes == 3)
    return DecodeFrame(m, static_cast<std::uint8_t>(head >> 8), static_cast<std::uint8_t>(head),
                       0x00);
  return DecodeFrame(m, static_cast<std::uint8_t>(head >> 16), static_cast<std::uint8_t>(head >> 8),
                     static_cast<std::uint8_t>(head));
}

// The wait the program owes after each kind of frame.
std::int64_t BusyNs(const ChipModel& m, Op op) {
  switch (op) {
    case Op::WriteCode:
      return m.codeWriteNs;
    case Op::WriteData:
      return m.dataWriteNs;
    case Op::LockBits:
      return m.lockNs;
    case Op::Erase:
      return m.eraseNs;
    default:
      return 0;
  }
}

const char* BusyName(Op op) {
  switch (op) {
    case Op::WriteCode:
      return "code write";
    case Op::WriteData:
      return "data write";
    case Op::LockBits:
      return "lock bit write";
    default:
      return "chip erase";
  }
}

// "frame 40 01 00" or "frame 01 00": the bytes that name the command.
std::string FrameName(const ChipModel& m, std::uint32_t head) {
  char text[32];
  if (m.frameBytes == 3)
    std::snprintf(text, sizeof text, "frame %02X %02X", head >> 8 & 0xFF, head & 0xFF);
  else
    std::snprintf(text, sizeof text, "frame %02X %02X %02X", head >> 16 & 0xFF, head >> 8 & 0xFF,
                  head & 0xFF);
  return text;
}

}  // namespace

SimulatedChip::SimulatedChip(Clock& clock) : clock_(clock) {
  Blank();
  savedChanges_ = changes_;
}

void SimulatedChip::SetModel(ChipId id) {
  SetModel(ChipModelFor(id));
}

void SimulatedChip::SetModel(const ChipModel& model) {
  std::lock_guard lock(mutex_);
  model_ = &model;
  if (code_.size() < model.codeSize) code_.resize(model.codeSize, 0xFF);
  if (data_.size() < model.dataSize) data_.resize(model.dataSize, 0xFF);
  bits_ = 0;
  shift_ = 0;
}

const ChipModel& SimulatedChip::Model() const {
  std::lock_guard lock(mutex_);
  return *model_;
}

void SimulatedChip::SetFaults(const SimFaults& faults) {
  std::lock_guard lock(mutex_);
  faults_ = faults;
  framesSinceFaults_ = 0;
  gone_ = false;
}

SimFaults SimulatedChip::Faults() const {
  std::lock_guard lock(mutex_);
  return faults_;
}

void SimulatedChip::SetBoard(const SimBoard& board) {
  std::lock_guard lock(mutex_);
  board_ = board;
}

SimBoard SimulatedChip::Board() const {
  std::lock_guard lock(mutex_);
  return board_;
}

void SimulatedChip::ExpectProgramWaits(bool normal) {
  std::lock_guard lock(mutex_);
  fast_ = !normal;
  timing_.CheckProgramWaits(normal);
}

void SimulatedChip::DriveLines(bool mosi, bool sck, bool rst) {
  std::lock_guard lock(mutex_);
  const std::int64_t t = clock_.NowNs();
  const PinLevels before = pins_;
  const PinLevels after{mosi, sck, rst};
  // A vanishing chip still finishes the answer of its last frame, which is
  // sampled after the frame's final rising edge.
  if (Vanished()) gone_ = true;
  std::vector<std::string> complaints;
  timing_.Write(t, before, after, bits_ != 0, complaints);
  const bool seen =
      phases_.Write(t, before, after, board_.crystalHz, model_->periodsPerPhase, complaints);
  Complain(t, complaints);
  pins_ = after;

  if (!before.rst && after.rst) {
    // Each reset pulse starts a new session that must be enabled again.
    bits_ = 0;
    shift_ = 0;
    answer_ = 0;
    pageBits_ = 0;
    pageWrite_ = false;
    miso_ = false;
    enabled_ = false;
    enableAttempts_ = 0;
    inStep_ = false;
  }
  if (ClocksBit(before, after)) {
    if (seen) ClockIn(mosi, t);
  } else if (before.sck && !after.sck && before.rst && after.rst) {
    // SPI mode 0: the next answer bit appears after the falling edge. Every
    // byte but the last of a frame answers 0x00.
    miso_ =
        bits_ >= AnswerStartBit() && bits_ < FrameBits() && (answer_ >> (7 - bits_ % 8) & 1) != 0;
  }
}

bool SimulatedChip::SampleMiso() {
  std::lock_guard lock(mutex_);
  const std::int64_t t = clock_.NowNs();
  std::vector<std::string> complaints;
  timing_.Sample(t, pins_, complaints);
  Complain(t, complaints);
  if (faults_.noChip != SimFaults::NoChip::None)
    return faults_.noChip == SimFaults::NoChip::MisoHigh;
  // The pin's pull-up holds MISO high while the chip does not drive it.
  if (gone_ || !inSocket_ || !pins_.rst) return true;
  return miso_;
}

bool SimulatedChip::MisoLevel() const {
  std::lock_guard lock(mutex_);
  if (faults_.noChip != SimFaults::NoChip::None)
    return faults_.noChip == SimFaults::NoChip::MisoHigh;
  return gone_ || !inSocket_ || !pins_.rst || miso_;
}

void SimulatedChip::Complain(std::int64_t t, const std::vector<std::string>& complaints) {
  for (const auto& what : complaints) {
    ++violationCount_;
    if (violations_.size() < kKeptViolations) violations_.push_back({t, what});
  }
}

void SimulatedChip::ClockIn(bool mosi, std::int64_t t) {
  if (bits_ == 0) frameStartNs_ = t;
  shift_ = (shift_ << 1) | (mosi ? 1u : 0u);
  ++bits_;
  if (pageBits_ == 0 && bits_ == 16 && model_->readPage != 0 &&
      (shift_ >> 8 & 0xFF) == model_->readPage)
    StartPageRead(t);
  if (pageBits_ == 0 && bits_ == 16 && model_->writePage != 0 &&
      (shift_ >> 8 & 0xFF) == model_->writePage)
    StartPageWrite(t);
  if (pageWrite_) {
    if (bits_ % 8 == 0 && bits_ > 16)
      TakePageByte(bits_ / 8 - 3, static_cast<std::uint8_t>(shift_));
    if (bits_ == pageBits_) {
      CompletePageWrite(t);
      pageWrite_ = false;
      pageBits_ = 0;
      bits_ = 0;
    }
    return;
  }
  if (pageBits_ != 0) {
    if (bits_ % 8 == 0 && bits_ < pageBits_) answer_ = enabled_ ? PageAnswer(t) : 0x00;
    if (bits_ == pageBits_) {
      CompletePageRead(t);
      pageBits_ = 0;
      bits_ = 0;
    }
    return;
  }
  if (bits_ == FrameBits() - 8) answer_ = AnswerFor(shift_ & ((1u << (FrameBits() - 8)) - 1), t);
  if (bits_ == FrameBits()) {
    CompleteFrame(t);
    bits_ = 0;
  }
}

std::uint8_t SimulatedChip::PageAnswer(std::int64_t t) {
  unsigned header = 2;
  if (faults_.pageReadLowByte) {
    header = 3;
    // While the low address byte comes in, nothing is answered.
    if (bits_ < 24) return 0x00;
    if (bits_ == 24) pageLow_ = static_cast<std::uint8_t>(shift_);
  }
  const unsigned offset = (pageLow_ + bits_ / 8 - header) % model_->pageSize;
  return ReadCell(true, (pageHigh_ & model_->codeHighMask) * 256u + offset, t);
}

void SimulatedChip::StartPageRead(std::int64_t t) {
  pageBits_ = (2u + model_->pageSize) * 8u;
  pageHigh_ = static_cast<std::uint8_t>(shift_);
  pageLow_ = 0;
  // No frame may begin during a write cycle of a chip without data polling.
  CheckWriteCycle(static_cast<std::uint32_t>(model_->readPage) << 16 | pageHigh_ << 8, t);
}

void SimulatedChip::CompletePageRead(std::int64_t) {
  ++frameCount_;
  if (frames_.size() < kKeptFrames) frames_.push_back({model_->readPage, pageHigh_, 0x00, 0x00});
  ++framesSinceFaults_;
}

void SimulatedChip::StartPageWrite(std::int64_t t) {
  pageBits_ = (2u + model_->pageSize) * 8u;
  pageWrite_ = true;
  pageHigh_ = static_cast<std::uint8_t>(shift_);
  answer_ = 0x00;
  CheckWriteCycle(static_cast<std::uint32_t>(model_->writePage) << 16 | pageHigh_ << 8, t);
  // The bytes go in as they arrive: a chip that is not enabled, or whose
  // lock bit 1 is programmed, or that is not there, keeps none of them.
  pageTakes_ = enabled_ && (lockBits_ & 0x01) == 0 && !Absent() && !Vanished();
}

void SimulatedChip::TakePageByte(unsigned index, std::uint8_t v) {
  if (pageTakes_)
    StoreCell(true, ((pageHigh_ & model_->codeHighMask) * 256u + index) % model_->codeSize, v);
}

void SimulatedChip::CompletePageWrite(std::int64_t) {
  ++frameCount_;
  if (frames_.size() < kKeptFrames) frames_.push_back({model_->writePage, pageHigh_, 0x00, 0x00});
  ++framesSinceFaults_;
  // The page is programmed after its last byte; the datasheets give no cycle
  // of its own for it, so the program owes the byte write's longest one.
  timing_.FrameDone(model_->codeWriteNs, "page write");
  pending_.reset();
}

std::uint8_t SimulatedChip::AnswerFor(std::uint32_t head, std::int64_t t) {
  const Command c = Decode(*model_, head);
  if (c.op == Op::Enable)
    return enableAttempts_ + 1 >= std::max(1u, faults_.lateEnableAttempt) ? model_->enableAnswer
                                                                          : 0x00;
  if (!enabled_) return 0x00;
  if (c.op == Op::ReadCode) return ReadCell(true, c.address, t);
  if (c.op == Op::ReadData) return ReadCell(false, c.address, t);
  // A programmed lock bit reads back as 1.
  if (c.op == Op::ReadLock) return static_cast<std::uint8_t>(lockBits_ << model_->lockReadShift);
  // Lock modes 3 and 4 hide the signature as they hide the flash.
  if (c.op == Op::ReadSignature) {
    const unsigned index = c.address >> 8;
    return (c.address & 0xFF) == 0 && index < model_->signature.size() &&
                   !model_->LocksHide(lockBits_)
               ? model_->signature[index]
               : 0xFF;
  }
  return 0x00;
}

std::uint8_t SimulatedChip::ReadCell(bool code, unsigned address, std::int64_t t) {
  if (model_->LocksHide(lockBits_)) return 0xFF;
  std::uint8_t v = code ? code_[address % model_->codeSize] : data_[address % DataWrap()];
  if ((code ? faults_.badCodeCell : faults_.badDataCell) == address) v ^= 0x01;
  if (pending_ && pending_->code == code && pending_->address == address) {
    // Data polling: until the write is done the cell shows bit 7 inverted.
    // Against normal programming the chip stays busy for at least the wait
    // the program owes, as before the write cycle had a length of its own.
    std::optional<std::int64_t> end = pending_->endNs;
    if (!fast_) {
      const auto owed = timing_.BusyEndNs();
      end = owed ? std::optional(std::max(*end, *owed)) : std::nullopt;
    }
    if (!end || t < *end)
      v ^= 0x80;
    else
      pending_.reset();
  }
  return faults_.inverted ? static_cast<std::uint8_t>(~v) : v;
}

void SimulatedChip::CheckWriteCycle(std::uint32_t head, std::int64_t t) {
  if (!pending_ || frameStartNs_ >= pending_->endNs) return;
  const Command c = Decode(*model_, head);
  const bool poll =
      (c.op == (pending_->code ? Op::ReadCode : Op::ReadData)) && c.address == pending_->address;
  if (poll && model_->pollsInSerialMode) return;
  char text[200];
  std::snprintf(text, sizeof text, "%s began %.3f ms into the write cycle of %s address 0x%04X, %s",
                FrameName(*model_, head).c_str(),
                static_cast<double>(frameStartNs_ - (pending_->endNs - cycleNs_)) / 1e6,
                pending_->code ? "code" : "data", pending_->address,
                model_->pollsInSerialMode ? "which only reads of that cell may interrupt"
                                          : "which no frame may interrupt (no data polling in "
                                            "serial mode)");
  Complain(t, {text});
}

void SimulatedChip::CompleteFrame(std::int64_t t) {
  const unsigned n = model_->frameBytes;
  const std::uint32_t head = shift_ >> 8 & ((1u << (8 * (n - 1))) - 1);
  const auto data = static_cast<std::uint8_t>(shift_);
  std::array<std::uint8_t, 4> bytes{};
  for (unsigned i = 0; i < n; ++i)
    bytes[i] = static_cast<std::uint8_t>(shift_ >> (8 * (n - 1 - i)));
  ++frameCount_;
  if (frames_.size() < kKeptFrames) frames_.push_back(bytes);
  const Command c = Decode(*model_, head);
  if (c.op == Op::Enable) ++enableFrameCount_;
  // A frame the chip does not know might do anything on silicon. Until the
  // chip, enabled, has taken a frame of its own the program is probing it or
  // talking to another chip, whose frames fall out of step with its own.
  if (c.op == Op::None && inStep_)
    Complain(t, {FrameName(*model_, head) + " is none of the " + std::string(model_->part) +
                 "'s instructions"});
  if (c.op != Op::None && c.op != Op::Enable && enabled_) inStep_ = true;
  CheckWriteCycle(head, t);
  // The program owes the wait whether or not the chip acts on the frame; at
  // the fast timing it finds the end of a byte write by polling, or by the
  // chip's own write cycle, instead.
  const std::int64_t busy = BusyNs(*model_, c.op);
  if (busy != 0) {
    const bool byteWrite = c.op == Op::WriteCode || c.op == Op::WriteData;
    if (!(byteWrite && fast_)) timing_.FrameDone(busy, BusyName(c.op));
    pending_.reset();
  }
  const bool answering = !Absent() && !Vanished();
  ++framesSinceFaults_;
  if (!answering) return;

  if (c.op == Op::Enable) {
    if (++enableAttempts_ >= std::max(1u, faults_.lateEnableAttempt)) enabled_ = true;
    return;
  }
  if (!enabled_) return;
  switch (c.op) {
    case Op::Erase:
      Blank();
      break;
    case Op::LockBits:
      // A mode sent before the one below it is set does not take.
      if (model_->locksInOrder && (c.lockBits >> 1 & ~lockBits_) != 0) break;
      if ((lockBits_ | c.lockBits) != lockBits_) {
        lockBits_ |= c.lockBits;
        ++changes_;
      }
      break;
    case Op::WriteCode:
    case Op::WriteData:
      // Lock bit 1 ends all programming; serial mode erases each byte before
      // it writes it, so the new value replaces the old one whole.
      if ((lockBits_ & 0x01) == 0) {
        const bool code = c.op == Op::WriteCode;
        const unsigned address =
            code ? c.address % model_->codeSize : static_cast<unsigned>(c.address % DataWrap());
        StoreCell(code, address, data);
        const bool ownCycle = model_->writeCyclePeriods != 0 && !board_.writeCycleChosen;
        cycleNs_ = faults_.slowWrite && faults_.slowWrite->address == c.address
                       ? faults_.slowWrite->ns
                   : ownCycle ? model_->WriteCycleNs(board_.crystalHz)
                              : board_.writeCycleNs;
        pending_ = PendingWrite{code, c.address, t + cycleNs_};
      }
      break;
    default:
      break;
  }
}

bool SimulatedChip::Absent() const {
  return faults_.noChip != SimFaults::NoChip::None || !inSocket_;
}

bool SimulatedChip::Vanished() const {
  return faults_.vanishAfterFrames && framesSinceFaults_ >= *faults_.vanishAfterFrames;
}

std::size_t SimulatedChip::DataWrap() const {
  return model_->HasData() ? model_->dataSize : data_.size();
}

void SimulatedChip::StoreCell(bool code, unsigned address, std::uint8_t v) {
  std::uint8_t& cell = code ? code_.at(address) : data_.at(address);
  if (cell == v) return;
  cell = v;
  ++changes_;
}

void SimulatedChip::Blank() {
  std::fill(code_.begin(), code_.end(), 0xFF);
  std::fill(data_.begin(), data_.end(), 0xFF);
  lockBits_ = 0;
  ++changes_;
}

std::uint8_t SimulatedChip::Code(unsigned a) const {
  std::lock_guard lock(mutex_);
  return code_.at(a);
}

std::uint8_t SimulatedChip::Data(unsigned a) const {
  std::lock_guard lock(mutex_);
  return data_.at(a);
}

void SimulatedChip::SetCode(unsigned a, std::uint8_t v) {
  std::lock_guard lock(mutex_);
  StoreCell(true, a, v);
}

void SimulatedChip::SetData(unsigned a, std::uint8_t v) {
  std::lock_guard lock(mutex_);
  StoreCell(false, a, v);
}

std::uint8_t SimulatedChip::LockBits() const {
  std::lock_guard lock(mutex_);
  return lockBits_;
}

void SimulatedChip::SetLockBits(std::uint8_t bits) {
  std::lock_guard lock(mutex_);
  bits &= 0x07;
  if (bits == lockBits_) return;
  lockBits_ = bits;
  ++changes_;
}

void SimulatedChip::EraseAll() {
  std::lock_guard lock(mutex_);
  Blank();
}

void SimulatedChip::SetInSocket(bool in) {
  std::lock_guard lock(mutex_);
  inSocket_ = in;
}

bool SimulatedChip::Changed() const {
  std::lock_guard lock(mutex_);
  return changes_ != savedChanges_;
}

std::vector<TimingViolation> SimulatedChip::Violations() const {
  std::lock_guard lock(mutex_);
  return violations_;
}

std::size_t SimulatedChip::ViolationCount() const {
  std::lock_guard lock(mutex_);
  return violationCount_;
}

void SimulatedChip::ClearViolations() {
  std::lock_guard lock(mutex_);
  violations_.clear();
  violationCount_ = 0;
}

std::size_t SimulatedChip::FrameCount() const {
  std::lock_guard lock(mutex_);
  return frameCount_;
}

std::size_t SimulatedChip::EnableFrameCount() const {
  std::lock_guard lock(mutex_);
  return enableFrameCount_;
}

std::vector<std::array<std::uint8_t, 3>> SimulatedChip::Frames() const {
  std::lock_guard lock(mutex_);
  std::vector<std::array<std::uint8_t, 3>> out;
  out.reserve(frames_.size());
  for (const auto& f : frames_) out.push_back({f[0], f[1], f[2]});
  return out;
}

std::vector<std::array<std::uint8_t, 4>> SimulatedChip::WideFrames() const {
  std::lock_guard lock(mutex_);
  return frames_;
}

void SimulatedChip::ClearFrames() {
  std::lock_guard lock(mutex_);
  frames_.clear();
  frameCount_ = 0;
  enableFrameCount_ = 0;
}

}  // namespace torvane
