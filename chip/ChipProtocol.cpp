// SPDX-License-Identifier: GPL-2.0-or-later
#include "chip/ChipProtocol.h"

#include <algorithm>
#include <array>

namespace torvane {

OpOutcome ChipProtocol::StartProgramming(const OpRequest& request, bool queueEnable) {
  // A stop asked for before the operation began: the port is not touched.
  if (stop_.load()) return OpOutcome::Stopped;
  pace_ = request.pace;
  chip_ = &request.Chip();
  queuedAnswers_.clear();
  heldBack_ = 0;
  endQueued_ = false;
  chains_ = cable_.RunsItself().checks;
  // A stop asked for while the cable opened (a bridge's hello takes a
  // while, and gives up for it): the chip's lines are not driven.
  if (!OpenCable(request)) return stop_.load() ? OpOutcome::Stopped : OpOutcome::PortFailed;
  if (stop_.load()) return OpOutcome::Stopped;
  touched_ = true;
  touchedLive_ = true;
  // Lost earlier in this job and already reported.
  if (portLost_) return OpOutcome::PortFailed;
  // An operation that failed to start left the lines just after a frame:
  // the start levels drop RST, which needs its hold time after that frame.
  if (afterFrame_) HoldBeforeIdle();
  cable_.Step(LineStep::StartPower);
  Sleep(1);
  cable_.Step(LineStep::StartReady);
  Sleep(30);
  if (!queueEnable || !chains_) return ResetAndEnable();
  ResetPulse();
  QueueEnableTries(false);
  return OpOutcome::Done;
}

bool ChipProtocol::OpenCable(const OpRequest& request) {
  if (open_) return true;
  CableSession session = request.cable;
  session.normalTiming = !request.pace.fast;
  session.stop = &stop_;
  std::string error;
  if (!cable_.Open(session, error)) {
    // An opening given up for a stop is no failure to tell.
    if (!stop_.load()) portError_ = error;
    return false;
  }
  open_ = true;
  portLost_ = false;
  lostToStop_ = false;
  return true;
}

bool ChipProtocol::OpenAhead(const OpRequest& request) {
  if (stop_.load()) return true;
  return OpenCable(request) || stop_.load();
}

void ChipProtocol::ResetPulse() {
  cable_.SetLine(Line::Sck, false);
  TickDelay(10);
  cable_.SetLine(Line::Rst, false);
  // The reset pulse and the chip's settling are waited out whole even when a
  // stop is asked for: a pulse cut short leaves the chip in no known state
  // for the idle levels that follow.
  cable_.Wait(MillisToNs(10));
  cable_.SetLine(Line::Rst, true);
  cable_.Wait(MillisToNs(25));
}

void ChipProtocol::QueueEnableTries(bool end) {
  const Frame f = ProgrammingEnableFrame(*chip_);
  const auto bytes = f.Bytes();
  cable_.QueueEnable(std::span(bytes.data(), f.size), pace_.bits, chip_->enableAnswer,
                     kEnableAttempts);
  queuedAnswers_.push_back({true, 1, chip_->enableAnswer, end});
  afterFrame_ = true;
}

void ChipProtocol::QueueEnd() {
  if (!chains_ || endQueued_) return;
  ResetPulse();
  QueueEnableTries(true);
  HoldBeforeIdle();
  cable_.Step(LineStep::Idle);
  endQueued_ = true;
}

OpOutcome ChipProtocol::ResetAndEnable() {
  ResetPulse();
  for (int attempt = 0; attempt < kEnableAttempts; ++attempt) {
    const bool answered = SendFrame(ProgrammingEnableFrame(*chip_)) == chip_->enableAnswer;
    // A dead port is the reason, not the chip.
    if (PortLost()) return OpOutcome::PortFailed;
    if (answered) return OpOutcome::Done;
  }
  return OpOutcome::NoAnswer;
}

void ChipProtocol::HoldBeforeIdle() {
  // The idle levels may drop RST, which needs 10 ticks after the last line
  // change before it; normal programming's wait after SCK falls gives them.
  if (pace_.bits.afterFallNs < TicksToNs(10)) TickDelay(10);
  afterFrame_ = false;
}

OpOutcome ChipProtocol::EndProgramming() {
  QueueEnd();
  DropQueued();
  if (endQueued_) {
    endQueued_ = false;
    // An end that a failed check before it held back is made again.
    if (endRan_) {
      // A chip that did not answer the enable held the idle levels back.
      if (!endAnswered_) {
        HoldBeforeIdle();
        if (!portLost_) cable_.Step(LineStep::Idle);
      }
      CloseUnlessHeld();
      if (PortLost()) return OpOutcome::PortFailed;
      return endAnswered_ ? OpOutcome::Done : OpOutcome::NoAnswer;
    }
  }
  const OpOutcome reset = ResetAndEnable();
  HoldBeforeIdle();
  if (!portLost_) cable_.Step(LineStep::Idle);
  CloseUnlessHeld();
  // The idle levels or the closing itself may be what failed.
  if (PortLost()) return OpOutcome::PortFailed;
  return reset;
}

bool ChipProtocol::PortLost() {
  if (portLost_) return true;
  std::string reason;
  if (!cable_.Failed(reason)) return false;
  portLost_ = true;
  lostToStop_ = stop_.load();
  if (!lostToStop_) portError_ = reason;
  return true;
}

bool ChipProtocol::MustStop() {
  return PortLost() || stop_.load();
}

OpOutcome ChipProtocol::StopNow() {
  DropQueued();
  endQueued_ = false;
  if (!portLost_) {
    HoldBeforeIdle();
    cable_.Step(LineStep::Idle);
  }
  CloseUnlessHeld();
  return PortLost() ? OpOutcome::PortFailed : OpOutcome::Stopped;
}

std::string ChipProtocol::EndHold() {
  holdPort_ = false;
  if (!open_) return "";
  Close();
  PortLost();
  return TakePortError();
}

std::uint8_t ChipProtocol::SendFrame(const Frame& f) {
  const auto bytes = f.Bytes();
  const std::span<const std::uint8_t> out(bytes.data(), f.size);
  std::array<std::uint8_t, 4> in{};
  cable_.Exchange(out, std::span(in.data(), f.size), pace_.bits);
  afterFrame_ = true;
  return in[f.size - 1u];
}

namespace {

constexpr std::size_t kPageHeader = 2;
using PageFrame = std::array<std::uint8_t, kPageHeader + ChipProtocol::kMaxPageSize>;

std::span<const std::uint8_t> PageReadFrame(const ChipModel& chip, unsigned a, std::size_t size,
                                            PageFrame& frame) {
  frame[0] = chip.readPage;
  frame[1] = static_cast<std::uint8_t>((a >> 8) & chip.codeHighMask);
  return std::span(frame.data(), kPageHeader + std::min(size, ChipProtocol::kMaxPageSize));
}

}  // namespace

void ChipProtocol::QueueFrame(const Frame& f, bool wanted, std::optional<std::uint8_t> haltUnless) {
  const auto bytes = f.Bytes();
  if (wanted && !haltUnless) {
    // Only the last byte is taken (TakeFrame).
    cable_.QueueRead(std::span(bytes.data(), f.size), pace_.bits);
    queuedAnswers_.push_back({true, 1});
  } else {
    cable_.Queue(std::span(bytes.data(), f.size), pace_.bits, haltUnless);
    queuedAnswers_.push_back({wanted, f.size, haltUnless});
  }
  afterFrame_ = true;
}

void ChipProtocol::QueuePage(unsigned a, std::size_t size) {
  PageFrame frame{};
  const auto f = PageReadFrame(*chip_, a, size, frame);
  cable_.Queue(f, pace_.bits, std::nullopt);
  queuedAnswers_.push_back({true, f.size()});
  afterFrame_ = true;
}

void ChipProtocol::QueueCheckedWrite(const Frame& write, const Frame& read, std::uint8_t value,
                                     bool polled, std::int64_t endNs) {
  const auto writeBytes = write.Bytes();
  const auto readBytes = read.Bytes();
  cable_.QueueCheckedWrite({std::span(writeBytes.data(), write.size),
                            std::span(readBytes.data(), read.size), value, polled, endNs},
                           pace_.bits);
  queuedAnswers_.push_back({true, 1, value});
  afterFrame_ = true;
}

void ChipProtocol::QueueReadRun(Memory memory, unsigned a, unsigned count) {
  const auto frameOf = [&](unsigned cell) {
    return memory == Memory::Code ? ReadCodeFrame(*chip_, cell) : ReadDataFrame(*chip_, cell);
  };
  // The byte that carries the address's low byte: where the frames of two
  // neighbouring cells differ.
  const Frame even = frameOf(0), odd = frameOf(1);
  const auto evenBytes = even.Bytes(), oddBytes = odd.Bytes();
  std::size_t counting = 0;
  while (counting + 1 < even.size && evenBytes[counting] == oddBytes[counting]) ++counting;
  while (count > 0) {
    // A run's cell 0 is where the low byte is 0, so that its pieces name
    // the same run.
    const unsigned start = a & ~0xFFu;
    const unsigned n = std::min(count, start + 0x100 - a);
    const auto first = frameOf(start).Bytes();
    cable_.QueueReadRun({std::span(first.data(), even.size), counting, a - start, n}, pace_.bits);
    queuedAnswers_.insert(queuedAnswers_.end(), n, QueuedAnswer{true, 1});
    a += n;
    count -= n;
  }
  afterFrame_ = true;
}

std::uint8_t ChipProtocol::TakeOne(std::span<std::uint8_t> in) {
  const QueuedAnswer a = queuedAnswers_.front();
  queuedAnswers_.pop_front();
  cable_.TakeAnswer(in);
  const std::uint8_t last = in.empty() ? std::uint8_t{0xFF} : in.back();
  const bool ran = heldBack_ == 0;
  if (!ran) --heldBack_;
  // A failed check held back everything queued behind it: the cable runs
  // again only what is queued once this answer is taken.
  if (ran && a.check && last != *a.check) heldBack_ = queuedAnswers_.size();
  if (a.end) {
    endRan_ = ran;
    endAnswered_ = ran && last == *a.check;
  }
  return last;
}

void ChipProtocol::SkipUnwanted() {
  std::array<std::uint8_t, 4> scratch{};
  while (!queuedAnswers_.empty() && !queuedAnswers_.front().wanted)
    TakeOne(std::span(scratch.data(), std::min(scratch.size(), queuedAnswers_.front().size)));
}

std::uint8_t ChipProtocol::TakeFrame() {
  SkipUnwanted();
  std::array<std::uint8_t, 4> in{0xFF, 0xFF, 0xFF, 0xFF};
  if (queuedAnswers_.empty()) return 0xFF;
  return TakeOne(std::span(in.data(), std::min(in.size(), queuedAnswers_.front().size)));
}

void ChipProtocol::TakePage(std::span<std::uint8_t> out) {
  SkipUnwanted();
  PageFrame in{};
  std::fill(in.begin(), in.end(), std::uint8_t{0xFF});
  const std::size_t size = queuedAnswers_.empty() ? kPageHeader : queuedAnswers_.front().size;
  if (queuedAnswers_.empty())
    cable_.TakeAnswer(std::span(in.data(), size));
  else
    TakeOne(std::span(in.data(), size));
  const std::size_t n = std::min(out.size(), size - kPageHeader);
  std::copy_n(in.begin() + kPageHeader, n, out.begin());
}

void ChipProtocol::DropQueued() {
  PageFrame scratch{};
  while (!queuedAnswers_.empty()) TakeOne(std::span(scratch.data(), queuedAnswers_.front().size));
  heldBack_ = 0;
}

std::uint8_t ChipProtocol::PollFrame(const Frame& f, std::uint8_t expected, std::int64_t limitNs) {
  const auto bytes = f.Bytes();
  afterFrame_ = true;
  return cable_.Poll(std::span(bytes.data(), f.size), pace_.bits, expected, limitNs);
}

bool ChipProtocol::Sleep(std::uint32_t ms) {
  // The slices add up to exactly the time asked for.
  constexpr std::int64_t kSliceNs = 50'000'000;
  std::int64_t left = MillisToNs(ms);
  while (left > 0 && !stop_.load(std::memory_order_relaxed)) {
    const std::int64_t slice = left < kSliceNs ? left : kSliceNs;
    cable_.Wait(slice);
    left -= slice;
  }
  return !stop_.load();
}

std::string ChipProtocol::TakePortError() {
  std::string error;
  error.swap(portError_);
  return error;
}

bool ChipProtocol::TakeTouched() {
  const bool touched = touched_;
  touched_ = false;
  return touched;
}

}  // namespace torvane
