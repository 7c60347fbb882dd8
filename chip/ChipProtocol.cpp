// SPDX-License-Identifier: GPL-2.0-or-later
#include "chip/ChipProtocol.h"

#include <algorithm>
#include <array>

namespace torvane {

OpOutcome ChipProtocol::StartProgramming(const OpRequest& request) {
  // A stop asked for before the operation began: the port is not touched.
  if (stop_.load()) return OpOutcome::Stopped;
  pace_ = request.pace;
  chip_ = &request.Chip();
  if (!open_) {
    CableSession session = request.cable;
    session.normalTiming = !request.pace.fast;
    std::string error;
    if (!cable_.Open(session, error)) {
      portError_ = error;
      return OpOutcome::PortFailed;
    }
    open_ = true;
    portLost_ = false;
  }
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
  return ResetAndEnable();
}

OpOutcome ChipProtocol::ResetAndEnable() {
  cable_.SetLine(Line::Sck, false);
  TickDelay(10);
  cable_.SetLine(Line::Rst, false);
  // The reset pulse and the chip's settling are waited out whole even when a
  // stop is asked for: a pulse cut short leaves the chip in no known state
  // for the idle levels that follow.
  cable_.Wait(MillisToNs(10));
  cable_.SetLine(Line::Rst, true);
  cable_.Wait(MillisToNs(25));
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
  portError_ = reason;
  return true;
}

bool ChipProtocol::MustStop() {
  return PortLost() || stop_.load();
}

OpOutcome ChipProtocol::StopNow() {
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

void ChipProtocol::ReadPage(unsigned a, std::span<std::uint8_t> out) {
  constexpr std::size_t kHeader = 2;
  std::array<std::uint8_t, kHeader + kMaxPageSize> frame{};
  std::array<std::uint8_t, kHeader + kMaxPageSize> in{};
  const std::size_t size = kHeader + std::min(out.size(), kMaxPageSize);
  frame[0] = chip_->readPage;
  frame[1] = static_cast<std::uint8_t>((a >> 8) & chip_->codeHighMask);
  cable_.Exchange(std::span(frame.data(), size), std::span(in.data(), size), pace_.bits);
  afterFrame_ = true;
  std::copy(in.begin() + kHeader, in.begin() + static_cast<std::ptrdiff_t>(size), out.begin());
}

std::uint8_t ChipProtocol::PollFrame(const Frame& f, std::uint8_t expected, std::int64_t limitNs) {
  const auto bytes = f.Bytes();
  afterFrame_ = true;
  return cable_.Poll(std::span(bytes.data(), f.size), pace_.bits, expected, limitNs);
}

void ChipProtocol::Sleep(std::uint32_t ms) {
  // The slices add up to exactly the time asked for.
  constexpr std::int64_t kSliceNs = 50'000'000;
  std::int64_t left = MillisToNs(ms);
  while (left > 0 && !stop_.load(std::memory_order_relaxed)) {
    const std::int64_t slice = left < kSliceNs ? left : kSliceNs;
    cable_.Wait(slice);
    left -= slice;
  }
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
