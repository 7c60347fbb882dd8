// SPDX-License-Identifier: GPL-2.0-or-later
#include "port/bridge/BridgeCable.h"

#include <algorithm>

#include "port/bridge/BridgeErrors.h"
#include "port/bridge/BridgeTiming.h"

namespace torvane {
namespace {

using namespace bridge;

// The frame bytes one request carries: an exchange's answer has 8 bytes
// before them, a poll's request 14.
constexpr std::size_t kExchangeChunk = kMaxPayload - 9 - 0;
constexpr std::size_t kPollFrameMax = kMaxPayload - 14;
// The longest wait one request carries, well inside the board's timer range.
constexpr std::uint32_t kWaitChunkTicks = 1u << 30;

std::int64_t FrameNs(std::size_t bytes, const TickTiming& t) {
  return static_cast<std::int64_t>(
      BoardTicksToNs(static_cast<std::uint64_t>(bytes) * 8 *
                     (std::uint64_t{t.setup} + t.high + t.low + t.afterFall)));
}

}  // namespace

std::unique_ptr<BridgeCable> BridgeCable::Connect(std::unique_ptr<ByteStream> stream,
                                                  BridgeInfo info, std::string& error,
                                                  int helloTimeoutMs) {
  std::unique_ptr<BridgeCable> cable(new BridgeCable(std::move(stream), std::move(info)));
  BridgeHello hello;
  if (cable->link_->AwaitHello(helloTimeoutMs, hello, error) != BridgeLink::HelloResult::Ok)
    return nullptr;
  cable->info_.name = hello.name;
  cable->info_.firmwareVersion = hello.FirmwareVersion();
  return cable;
}

BridgeCable::BridgeCable(std::unique_ptr<ByteStream> stream, BridgeInfo info)
    : stream_(std::move(stream)),
      info_(std::move(info)),
      link_(std::make_unique<BridgeLink>(*stream_, info_.port)) {}

bool BridgeCable::Open(const CableSession&, std::string& error) {
  if (link_->Failed(error)) {
    // A garbled link may be whole again: a fresh hello tells.
    auto link = std::make_unique<BridgeLink>(*stream_, info_.port);
    BridgeHello hello;
    if (link->AwaitHello(1000, hello, error) != BridgeLink::HelloResult::Ok) return false;
    link_ = std::move(link);
  }
  SendStamped(kCmdOpen, {}, [this](std::uint32_t t) { trace_.Opened(t); });
  link_->Drain();
  if (link_->Failed(error)) return false;
  open_ = true;
  return true;
}

void BridgeCable::Close() {
  if (!open_) return;
  open_ = false;
  SendStamped(kCmdClose, {}, [this](std::uint32_t t) { trace_.Closed(t); });
  link_->Drain();
}

bool BridgeCable::Failed(std::string& reason) const {
  return link_->Failed(reason);
}

void BridgeCable::SendStamped(std::uint8_t command, const std::vector<std::uint8_t>& payload,
                              std::function<void(std::uint32_t)> onStamp, std::int64_t boardNs) {
  link_->Send(command, payload, boardNs,
              [this, onStamp = std::move(onStamp)](const std::uint8_t* p, std::size_t n) {
                if (n != 4) {
                  link_->Fail(BridgeGarbledText(info_.port));
                  return;
                }
                onStamp(GetU32(p));
              });
}

void BridgeCable::Step(LineStep step) {
  if (!Usable()) return;
  const auto code = static_cast<std::uint8_t>(step == LineStep::Idle         ? kStepIdle
                                              : step == LineStep::StartPower ? kStepStartPower
                                                                             : kStepStartReady);
  SendStamped(kCmdStep, {code},
              [this, code](std::uint32_t t) { trace_.Lines(t, StepLines(code)); });
}

void BridgeCable::SetLine(Line line, bool high) {
  if (!Usable()) return;
  const std::uint8_t code = line == Line::Mosi  ? kLineCodeMosi
                            : line == Line::Sck ? kLineCodeSck
                                                : kLineCodeRst;
  const std::uint8_t mask = line == Line::Mosi  ? kLineMosi
                            : line == Line::Sck ? kLineSck
                                                : kLineRst;
  SendStamped(kCmdSetLine, {code, static_cast<std::uint8_t>(high ? 1 : 0)},
              [this, mask, high](std::uint32_t t) { trace_.Line(t, mask, high); });
}

void BridgeCable::Wait(std::int64_t ns) {
  if (ns <= 0 || !Usable()) return;
  std::uint64_t ticks = NsToBoardTicks(static_cast<std::uint64_t>(ns));
  while (ticks > 0 && Usable()) {
    const auto chunk = static_cast<std::uint32_t>(std::min<std::uint64_t>(ticks, kWaitChunkTicks));
    ticks -= chunk;
    std::vector<std::uint8_t> p(4);
    PutU32(p.data(), chunk);
    SendStamped(
        kCmdWait, p, [](std::uint32_t) {}, static_cast<std::int64_t>(BoardTicksToNs(chunk)));
  }
}

void BridgeCable::Exchange(std::span<const std::uint8_t> frame, std::span<std::uint8_t> answer,
                           const BitTiming& timing) {
  std::fill(answer.begin(), answer.end(), 0xFF);
  if (!Usable() || frame.empty()) return;
  if (!BridgeCanRun(timing)) {
    link_->Fail(BridgeTimingText());
    return;
  }
  const TickTiming ticks = BridgeTicks(timing);
  for (std::size_t offset = 0; offset < frame.size() && Usable(); offset += kExchangeChunk) {
    const std::size_t n = std::min(kExchangeChunk, frame.size() - offset);
    std::vector<std::uint8_t> p(kTimingSize + n);
    PutTiming(p.data(), ticks);
    std::copy_n(frame.begin() + static_cast<std::ptrdiff_t>(offset), n, p.begin() + kTimingSize);
    const auto out = frame.subspan(offset, n);
    const auto in =
        answer.subspan(offset, std::min(n, answer.size() - std::min(offset, answer.size())));
    link_->Send(kCmdExchange, p, FrameNs(n, ticks),
                [this, out, in, n, ticks](const std::uint8_t* a, std::size_t length) {
                  if (length != 8 + n) {
                    link_->Fail(BridgeGarbledText(info_.port));
                    return;
                  }
                  std::copy_n(a + 8, in.size(), in.begin());
                  trace_.Exchanged(GetU32(a), GetU32(a + 4), out, {a + 8, n}, ticks);
                });
  }
  link_->Drain();
  if (link_->Failed(scratch_)) std::fill(answer.begin(), answer.end(), 0xFF);
}

std::uint8_t BridgeCable::Poll(std::span<const std::uint8_t> frame, const BitTiming& timing,
                               std::uint8_t expected, std::int64_t limitNs) {
  if (!Usable() || frame.empty()) return 0xFF;
  if (!BridgeCanRun(timing) || frame.size() > kPollFrameMax) {
    link_->Fail(BridgeTimingText());
    return 0xFF;
  }
  const TickTiming ticks = BridgeTicks(timing);
  std::vector<std::uint8_t> p(kTimingSize + 5 + frame.size());
  PutTiming(p.data(), ticks);
  p[kTimingSize] = expected;
  const std::uint64_t limit = std::min<std::uint64_t>(
      NsToBoardTicks(static_cast<std::uint64_t>(std::max<std::int64_t>(0, limitNs))),
      kWaitChunkTicks);
  PutU32(p.data() + kTimingSize + 1, static_cast<std::uint32_t>(limit));
  std::copy(frame.begin(), frame.end(), p.begin() + kTimingSize + 5);
  std::uint8_t last = 0xFF;
  const std::size_t n = frame.size();
  // The board cannot have sent more frames than fit the limit, and one more.
  // (A bit lasts at least its high phase and the longer of set-up and low.)
  const std::uint64_t frameTicks =
      8 * n * (std::uint64_t{ticks.high} + std::max(ticks.setup, ticks.low));
  const std::uint64_t mostFrames = limit / frameTicks + 2;
  link_->Send(
      kCmdPoll, p, std::max<std::int64_t>(limitNs, 0) + 2 * FrameNs(n, ticks),
      [this, frame, n, ticks, mostFrames, &last](const std::uint8_t* a, std::size_t length) {
        const unsigned stored = length >= 11 ? a[10] : 0;
        const unsigned count = length >= 11 ? GetU16(a + 8) : 0;
        if (length < 11 || stored == 0 || stored > count || count > mostFrames ||
            length != 11 + stored * n) {
          link_->Fail(BridgeGarbledText(info_.port));
          return;
        }
        last = a[length - 1];
        trace_.Polled(GetU32(a), GetU32(a + 4), count, stored, frame, {a + 11, stored * n}, ticks);
      });
  link_->Drain();
  return link_->Failed(scratch_) ? 0xFF : last;
}

}  // namespace torvane
