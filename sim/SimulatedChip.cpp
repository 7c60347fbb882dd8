#include "sim/SimulatedChip.h"

#include <algorithm>
#include <cstdio>

#include "chip/ChipCommands.h"

namespace torvane {
namespace {

constexpr std::size_t kKeptFrames = 100'000;
constexpr std::size_t kKeptViolations = 1000;

enum class Op { None, Enable, Erase, LockBits, ReadCode, WriteCode, ReadData, WriteData };

struct Command {
  Op op = Op::None;
  unsigned address = 0;
  std::uint8_t lockBits = 0;
};

Command Decode(std::uint8_t b1, std::uint8_t b2) {
  if (b1 == 0xAC) {
    if (b2 == 0x53) return {Op::Enable};
    if (b2 == 0x04) return {Op::Erase};
    // Write Lock Bits: bits 4..0 set; a 0 in bit 7, 6 or 5 programs lock
    // bit 1, 2 or 3.
    if ((b2 & 0x1F) == 0x1F && (b2 & 0xE0) != 0xE0) {
      const auto bits = static_cast<std::uint8_t>((~b2 >> 7 & 1) | (~b2 >> 5 & 2) | (~b2 >> 3 & 4));
      return {Op::LockBits, 0, bits};
    }
    return {};
  }
  const unsigned codeAddress = (static_cast<unsigned>(b1 >> 3) << 8) | b2;
  const unsigned dataAddress = (static_cast<unsigned>((b1 >> 3) & 0x07) << 8) | b2;
  switch (b1 & 0x07) {
    case 0x01:
      return {Op::ReadCode, codeAddress};
    case 0x02:
      return {Op::WriteCode, codeAddress};
    case 0x05:
      return {Op::ReadData, dataAddress};
    case 0x06:
      return {Op::WriteData, dataAddress};
    default:
      return {};
  }
}

std::uint32_t BusyTicks(Op op) {
  switch (op) {
    case Op::WriteCode:
      return kCodeWriteTicks;
    case Op::WriteData:
      return kDataWriteTicks;
    case Op::LockBits:
      return kLockBitTicks;
    case Op::Erase:
      return kChipEraseTicks;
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

}  // namespace

SimulatedChip::SimulatedChip(Clock& clock) : clock_(clock) {
  Blank();
  savedChanges_ = changes_;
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

void SimulatedChip::FollowProgramSpeed(std::function<bool()> fast) {
  std::lock_guard lock(mutex_);
  fastProgram_ = std::move(fast);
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
  fast_ = fastProgram_ && fastProgram_();
  timing_.CheckProgramWaits(!fast_);
  timing_.Write(t, before, after, bits_ != 0, complaints);
  const bool seen = phases_.Write(t, before, after, board_.crystalHz, complaints);
  Complain(t, complaints);
  pins_ = after;

  if (!before.rst && after.rst) {
    // Each reset pulse starts a new session that must be enabled again.
    bits_ = 0;
    shift_ = 0;
    answer_ = 0;
    miso_ = false;
    enabled_ = false;
    enableAttempts_ = 0;
  }
  if (ClocksBit(before, after)) {
    if (seen) ClockIn(mosi, t);
  } else if (before.sck && !after.sck && before.rst && after.rst) {
    // SPI mode 0: the next answer bit appears after the falling edge. The
    // first two bytes of every frame answer 0x00.
    miso_ = bits_ >= 16 && (answer_ >> (23 - bits_) & 1) != 0;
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
  if (gone_ || !pins_.rst) return true;
  return miso_;
}

bool SimulatedChip::MisoLevel() const {
  std::lock_guard lock(mutex_);
  if (faults_.noChip != SimFaults::NoChip::None)
    return faults_.noChip == SimFaults::NoChip::MisoHigh;
  return gone_ || !pins_.rst || miso_;
}

void SimulatedChip::Complain(std::int64_t t, const std::vector<std::string>& complaints) {
  for (const auto& what : complaints) {
    ++violationCount_;
    if (violations_.size() < kKeptViolations) violations_.push_back({t, what});
  }
}

void SimulatedChip::ClockIn(bool mosi, std::int64_t t) {
  if (bits_ == 0) frameStartNs_ = t;
  shift_ = ((shift_ << 1) | (mosi ? 1u : 0u)) & 0xFFFFFF;
  ++bits_;
  if (bits_ == 16)
    answer_ =
        AnswerFor(static_cast<std::uint8_t>(shift_ >> 8), static_cast<std::uint8_t>(shift_), t);
  if (bits_ == 24) {
    CompleteFrame(t);
    bits_ = 0;
  }
}

std::uint8_t SimulatedChip::AnswerFor(std::uint8_t b1, std::uint8_t b2, std::int64_t t) {
  const Command c = Decode(b1, b2);
  if (c.op == Op::Enable)
    return enableAttempts_ + 1 >= std::max(1u, faults_.lateEnableAttempt) ? kEnableAnswer : 0x00;
  if (!enabled_) return 0x00;
  if (c.op == Op::ReadCode) return ReadCell(true, c.address, t);
  if (c.op == Op::ReadData) return ReadCell(false, c.address, t);
  return 0x00;
}

std::uint8_t SimulatedChip::ReadCell(bool code, unsigned address, std::int64_t t) {
  if ((lockBits_ & 0x03) == 0x03) return 0xFF;
  std::uint8_t v = code ? code_[address] : data_[address];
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

void SimulatedChip::CheckWriteCycle(std::uint8_t b1, std::uint8_t b2, std::int64_t t) {
  if (!pending_ || frameStartNs_ >= pending_->endNs) return;
  const Command c = Decode(b1, b2);
  const bool poll =
      (c.op == (pending_->code ? Op::ReadCode : Op::ReadData)) && c.address == pending_->address;
  if (poll) return;
  char text[160];
  std::snprintf(text, sizeof text,
                "frame %02X %02X began %.3f ms into the write cycle of %s address 0x%04X, which "
                "only reads of that cell may interrupt",
                b1, b2, static_cast<double>(frameStartNs_ - (pending_->endNs - cycleNs_)) / 1e6,
                pending_->code ? "code" : "data", pending_->address);
  Complain(t, {text});
}

void SimulatedChip::CompleteFrame(std::int64_t t) {
  const auto b1 = static_cast<std::uint8_t>(shift_ >> 16);
  const auto b2 = static_cast<std::uint8_t>(shift_ >> 8);
  const auto b3 = static_cast<std::uint8_t>(shift_);
  ++frameCount_;
  if (frames_.size() < kKeptFrames) frames_.push_back({b1, b2, b3});
  const Command c = Decode(b1, b2);
  if (c.op == Op::Enable) ++enableFrameCount_;
  CheckWriteCycle(b1, b2, t);
  // The program owes the wait whether or not the chip acts on the frame; at
  // the fast timing it finds the end of a byte write by polling instead.
  const std::uint32_t busy = BusyTicks(c.op);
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
        StoreCell(code, c.address, b3);
        cycleNs_ = faults_.slowWrite && faults_.slowWrite->address == c.address
                       ? faults_.slowWrite->ns
                       : board_.writeCycleNs;
        pending_ = PendingWrite{code, c.address, t + cycleNs_};
      }
      break;
    default:
      break;
  }
}

bool SimulatedChip::Absent() const {
  return faults_.noChip != SimFaults::NoChip::None;
}

bool SimulatedChip::Vanished() const {
  return faults_.vanishAfterFrames && framesSinceFaults_ >= *faults_.vanishAfterFrames;
}

void SimulatedChip::StoreCell(bool code, unsigned address, std::uint8_t v) {
  std::uint8_t& cell = code ? code_.at(address) : data_.at(address);
  if (cell == v) return;
  cell = v;
  ++changes_;
}

void SimulatedChip::Blank() {
  code_.fill(0xFF);
  data_.fill(0xFF);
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
  return frames_;
}

void SimulatedChip::ClearFrames() {
  std::lock_guard lock(mutex_);
  frames_.clear();
  frameCount_ = 0;
  enableFrameCount_ = 0;
}

}  // namespace torvane
