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
static_assert(BridgeCable::kBatchBytes == kExchangeChunk);
// The most bytes one batch at timing may hold.
std::size_t BatchBytesAt(const BitTiming& timing) {
  return std::min<std::size_t>(BridgeCable::kBatchBytes,
                               MostCountedBytes(CountTiming(BridgeTicks(timing))));
}
// The longest wait one request carries, well inside the board's timer range.
constexpr std::uint32_t kWaitChunkTicks = 1u << 30;

}  // namespace

std::unique_ptr<BridgeCable> BridgeCable::Connect(std::unique_ptr<ByteStream> stream,
                                                  BridgeInfo info, std::string& error,
                                                  int helloTimeoutMs, const std::atomic<bool>* stop,
                                                  BridgeLink::HelloResult* result) {
  std::unique_ptr<BridgeCable> cable(new BridgeCable(std::move(stream), std::move(info)));
  BridgeHello hello;
  cable->link_->SetStop(stop);
  const auto said = cable->link_->AwaitHello(helloTimeoutMs, hello, error);
  // The stop is the session's: Open hands the link its own.
  cable->link_->SetStop(nullptr);
  if (result) *result = said;
  if (said != BridgeLink::HelloResult::Ok) return nullptr;
  cable->info_.name = hello.name;
  cable->info_.firmwareVersion = hello.FirmwareVersion();
  return cable;
}

BridgeCable::BridgeCable(std::unique_ptr<ByteStream> stream, BridgeInfo info)
    : stream_(std::move(stream)),
      info_(std::move(info)),
      link_(std::make_unique<BridgeLink>(*stream_, info_.port)) {}

bool BridgeCable::Open(const CableSession& session, std::string& error) {
  normalTiming_ = session.normalTiming;
  if (link_->Failed(error)) {
    // A garbled link may be whole again: a fresh hello tells.
    auto link = std::make_unique<BridgeLink>(*stream_, info_.port);
    link->SetStop(session.stop);
    BridgeHello hello;
    if (link->AwaitHello(1000, hello, error) != BridgeLink::HelloResult::Ok) return false;
    link_ = std::move(link);
  }
  link_->SetStop(session.stop);
  SendStamped(kCmdOpen, {}, [this](std::uint32_t t) { trace_.Opened(t); });
  link_->Drain();
  // The board's opening ends any hold; answers of an earlier opening are
  // not taken now.
  DropUnsent();
  answers_.clear();
  held_ = false;
  if (link_->Failed(error)) return false;
  open_ = true;
  return true;
}

void BridgeCable::Close() {
  if (!open_) return;
  SendQueued();
  open_ = false;
  SendStamped(kCmdClose, {}, [this](std::uint32_t t) { trace_.Closed(t); });
  link_->Drain();
  answers_.clear();
  held_ = false;
  // The session's stop need not outlive it.
  link_->SetStop(nullptr);
}

bool BridgeCable::Failed(std::string& reason) const {
  return link_->Failed(reason);
}

void BridgeCable::SendStamped(std::uint8_t command, const std::vector<std::uint8_t>& payload,
                              std::function<void(std::uint32_t)> onStamp, std::int64_t boardNs) {
  link_->Send(command, payload, boardNs,
              [this, onStamp = std::move(onStamp)](const std::uint8_t* p, std::size_t n) {
                if (HeldBack(p)) return;
                if (n != 4) {
                  link_->Fail(BridgeGarbledText(info_.port));
                  return;
                }
                onStamp(GetU32(p));
              });
}

void BridgeCable::Step(LineStep step) {
  SendQueued();
  if (!Usable()) return;
  const auto code = static_cast<std::uint8_t>(step == LineStep::Idle         ? kStepIdle
                                              : step == LineStep::StartPower ? kStepStartPower
                                                                             : kStepStartReady);
  SendStamped(kCmdStep, {code},
              [this, code](std::uint32_t t) { trace_.Lines(t, StepLines(code)); });
}

void BridgeCable::SetLine(Line line, bool high) {
  SendQueued();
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
  SendQueued();
  SendWait(ns);
}

void BridgeCable::SendWait(std::int64_t ns) {
  SendBatch();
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

void BridgeCable::SendExchange(std::span<const std::uint8_t> frame, std::span<std::uint8_t> answer,
                               const BitTiming& timing, std::optional<std::uint8_t> check,
                               std::function<void(bool passed)> onDone, std::size_t frameSize) {
  std::fill(answer.begin(), answer.end(), 0xFF);
  if (!Usable() || frame.empty()) return;
  if (!BridgeCanRun(timing)) {
    link_->Fail(BridgeTimingText());
    return;
  }
  TickTiming ticks = BridgeTicks(timing);
  // The check's expected byte takes one byte of the last request's room.
  const std::size_t most = std::min(kExchangeChunk, BatchBytesAt(timing));
  std::size_t chunk = check && most == kExchangeChunk ? most - 1 : most;
  // Requests end at frame boundaries; a frame longer than a request is
  // split, and its pieces cannot be repeated after a lost answer.
  const std::size_t unit = frameSize == 0 ? frame.size() : frameSize;
  if (unit <= chunk) chunk -= chunk % unit;
  const bool repeatable = unit <= chunk;
  for (std::size_t offset = 0; offset < frame.size() && Usable(); offset += chunk) {
    const std::size_t n = std::min(chunk, frame.size() - offset);
    const bool checked = check && offset + n == frame.size();
    const std::size_t fixed = checked ? kTimingSize + 1 : kTimingSize;
    std::vector<std::uint8_t> p(fixed + n);
    TickTiming sent = ticks;
    if (checked) {
      sent.flags = static_cast<std::uint8_t>(sent.flags | kCheckAnswer);
      p[kTimingSize] = *check;
    }
    PutTiming(p.data(), sent);
    std::copy_n(frame.begin() + static_cast<std::ptrdiff_t>(offset), n, p.begin() + fixed);
    // A queued frame's bytes are gone by the time its answer comes: the
    // trace keeps its own copy.
    const auto sub = frame.subspan(offset, n);
    std::vector<std::uint8_t> out(sub.begin(), sub.end());
    const auto in =
        answer.subspan(offset, std::min(n, answer.size() - std::min(offset, answer.size())));
    const bool last = offset + n == frame.size();
    std::function<void(bool)> done = last ? onDone : nullptr;
    const std::optional<std::uint8_t> expected = checked ? check : std::nullopt;
    link_->Send(
        kCmdExchange, p, FrameNs(n, ticks),
        [this, out = std::move(out), in, n, ticks, expected, done = std::move(done)](
            const std::uint8_t* a, std::size_t length) {
          if (HeldBack(a)) {
            if (done) done(true);
            return;
          }
          if (length != 8 + n) {
            link_->Fail(BridgeGarbledText(info_.port));
            return;
          }
          std::copy_n(a + 8, in.size(), in.begin());
          trace_.Exchanged(GetU32(a), GetU32(a + 4), out, {a + 8, n}, ticks);
          if (done) done(!expected || a[8 + n - 1] == *expected);
        },
        repeatable);
  }
}

void BridgeCable::Exchange(std::span<const std::uint8_t> frame, std::span<std::uint8_t> answer,
                           const BitTiming& timing) {
  SendQueued();
  SendExchange(frame, answer, timing, std::nullopt, nullptr);
  link_->Drain();
  if (link_->Failed(scratch_)) std::fill(answer.begin(), answer.end(), 0xFF);
}

void BridgeCable::SendPoll(std::span<const std::uint8_t> frame, const BitTiming& timing,
                           std::uint8_t expected, std::int64_t limitNs, bool check,
                           std::uint8_t& last, std::function<void(bool passed)> onDone,
                           int attempts) {
  last = 0xFF;
  if (!Usable() || frame.empty()) return;
  if (!BridgeCanRun(timing) || frame.size() > kPollFrameMax) {
    link_->Fail(BridgeTimingText());
    return;
  }
  const TickTiming ticks = BridgeTicks(timing);
  TickTiming sent = ticks;
  if (check) sent.flags = static_cast<std::uint8_t>(sent.flags | kCheckAnswer);
  if (!trace_.Tracing()) sent.flags = static_cast<std::uint8_t>(sent.flags | kLastAnswerOnly);
  if (attempts > 0) sent.flags = static_cast<std::uint8_t>(sent.flags | kMatchWhole);
  std::vector<std::uint8_t> p(kTimingSize + 5 + frame.size());
  PutTiming(p.data(), sent);
  p[kTimingSize] = expected;
  const std::uint64_t limit =
      attempts > 0 ? static_cast<std::uint64_t>(attempts) : PollLimitTicks(limitNs);
  PutU32(p.data() + kTimingSize + 1, static_cast<std::uint32_t>(limit));
  std::copy(frame.begin(), frame.end(), p.begin() + kTimingSize + 5);
  const std::size_t n = frame.size();
  // The board cannot have sent more frames than fit the limit, and one more.
  // (A bit lasts at least its high phase and the longer of set-up and low.)
  const std::uint64_t frameTicks =
      8 * n * (std::uint64_t{ticks.high} + std::max(ticks.setup, ticks.low));
  const std::uint64_t mostFrames = attempts > 0 ? limit : limit / frameTicks + 2;
  // The tries' frames and their gaps, long ones when traced.
  if (attempts > 0)
    limitNs = attempts * (FrameNs(n, ticks) + static_cast<std::int64_t>(BoardTicksToNs(
                                                  PollGapTicks(sent.flags, frameTicks))));
  // A queued poll's frame is gone by the time its answer comes.
  std::vector<std::uint8_t> polled(frame.begin(), frame.end());
  link_->Send(
      kCmdPoll, p, std::max<std::int64_t>(limitNs, 0) + 2 * FrameNs(n, ticks),
      [this, frame = std::move(polled), n, ticks, mostFrames, expected, check, &last,
       onDone = std::move(onDone)](const std::uint8_t* a, std::size_t length) {
        if (HeldBack(a)) {
          if (onDone) onDone(true);
          return;
        }
        const unsigned stored = length >= 11 ? a[10] : 0;
        const unsigned count = length >= 11 ? GetU16(a + 8) : 0;
        if (length < 11 || stored == 0 || stored > count || count > mostFrames ||
            length != 11 + stored * n) {
          link_->Fail(BridgeGarbledText(info_.port));
          return;
        }
        last = a[length - 1];
        trace_.Polled(GetU32(a), GetU32(a + 4), count, stored, frame, {a + 11, stored * n}, ticks);
        if (onDone) onDone(!check || last == expected);
      });
}

std::uint8_t BridgeCable::Poll(std::span<const std::uint8_t> frame, const BitTiming& timing,
                               std::uint8_t expected, std::int64_t limitNs) {
  std::uint8_t last = 0xFF;
  SendQueued();
  SendPoll(frame, timing, expected, limitNs, false, last, nullptr);
  link_->Drain();
  return link_->Failed(scratch_) ? 0xFF : last;
}

bool BridgeCable::HeldBack(const std::uint8_t* payload) {
  if (payload) return false;
  // Only what follows a failed check may be held back.
  if (!held_) link_->Fail(BridgeGarbledText(info_.port));
  return true;
}

void BridgeCable::Queue(std::span<const std::uint8_t> frame, const BitTiming& timing,
                        std::optional<std::uint8_t> haltUnless) {
  queuedSinceTake_ = true;
  answers_.push_back({std::vector<std::uint8_t>(frame.size(), 0xFF)});
  // A deque keeps its elements in place as it grows at the back and shrinks
  // at the front, so the handlers and the batch may hold them.
  Queued& q = answers_.back();
  if (!haltUnless && !frame.empty() && frame.size() <= BridgeCable::kBatchBytes) {
    AddToBatch(frame, timing, &q, false, nullptr);
    return;
  }
  SendQueued();
  SendExchange(frame, q.answer, timing, haltUnless,
               [this, &q](bool passed) { Arrived(q, passed); });
}

void BridgeCable::QueueRead(std::span<const std::uint8_t> frame, const BitTiming& timing) {
  queuedSinceTake_ = true;
  answers_.push_back({std::vector<std::uint8_t>(1, 0xFF)});
  Queued& q = answers_.back();
  if (frame.empty() || frame.size() > BridgeCable::kBatchBytes) {
    // As an exchange of its own, whose last byte is kept.
    auto in = std::make_shared<std::vector<std::uint8_t>>(frame.size(), 0xFF);
    SendQueued();
    SendExchange(frame, *in, timing, std::nullopt, [this, &q, in](bool) {
      if (!in->empty()) q.answer[0] = in->back();
      Arrived(q, true);
    });
    return;
  }
  AddToBatch(frame, timing, &q, true, nullptr);
}

void BridgeCable::QueueReadRun(const ReadRun& run, const BitTiming& timing) {
  if (run.first.empty() || run.first.size() > kMaxRunFrame) {
    Cable::QueueReadRun(run, timing);
    return;
  }
  queuedSinceTake_ = true;
  std::vector<std::uint8_t> frame(run.first.size());
  for (std::size_t k = 0; k < run.count; ++k) {
    answers_.push_back({std::vector<std::uint8_t>(1, 0xFF)});
    run.FrameOf(k, frame);
    const RunCell cell{run, run.from + k};
    AddToBatch(frame, timing, &answers_.back(), true, &cell);
  }
}

bool BridgeCable::ContinuesRun(const RunCell& cell) const {
  return batch_.run && cell.cell == batch_.nextCell && cell.run.counting == batch_.index &&
         std::equal(cell.run.first.begin(), cell.run.first.end(), batch_.runFirst.begin(),
                    batch_.runFirst.end());
}

void BridgeCable::AddToBatch(std::span<const std::uint8_t> frame, const BitTiming& timing,
                             Queued* q, bool lastOnly, const RunCell* cell) {
  SendProgram();
  const bool continues =
      cell && !batch_.frames.empty() && batch_.timing == timing && ContinuesRun(*cell);
  // A run may grow to the most frames a run request holds (the board splits
  // it as its timing needs); other frames to what one exchange holds.
  const bool full = continues ? batch_.frames.size() >= kMaxRunFrames
                              : batch_.bytes.size() + frame.size() > BatchBytesAt(timing);
  if (!batch_.frames.empty() && (!(batch_.timing == timing) || full)) SendBatch();
  // A run is kept whole: a frame that breaks it begins the next batch.
  if (batch_.frames.size() >= 2 && batch_.run && !continues) SendBatch();
  if (batch_.frames.empty()) {
    batch_.timing = timing;
    batch_.run = cell != nullptr;
    if (cell) {
      batch_.runFirst.assign(cell->run.first.begin(), cell->run.first.end());
      batch_.index = cell->run.counting;
    }
  } else {
    batch_.run = batch_.run && continues;
  }
  if (cell) batch_.nextCell = cell->cell + 1;
  batch_.bytes.insert(batch_.bytes.end(), frame.begin(), frame.end());
  batch_.frames.push_back({q, frame.size(), lastOnly});
  if (q) q->sent = false;
  // (A run half what a read runs ahead, so that one runs while the next
  // fills; a short one first to a board that has nothing to do, so that it
  // starts at once and its answer is back while the next ones run.)
  const std::size_t most = link_->Unanswered() == 0 && batch_.run ? kFirstRunFrames
                           : batch_.run                           ? ReadAhead() / 2
                                                                  : RunAhead() / 2;
  if (batch_.frames.size() >= most) SendBatch();
}

void BridgeCable::SendBatch() {
  if (batch_.frames.empty()) return;
  Batch batch = std::move(batch_);
  batch_ = {};
  for (const Batched& f : batch.frames)
    if (f.queued) f.queued->sent = true;
  // A traced run goes as an exchange: the trace shows every answer bit.
  if (batch.run && batch.frames.size() >= 2 && !trace_.Tracing()) {
    SendRun(std::move(batch));
    return;
  }
  // Kept by the handler until the answer is in.
  auto answer = std::make_shared<std::vector<std::uint8_t>>(batch.bytes.size(), 0xFF);
  // A traced run may need several requests: its frames are all one size.
  const std::size_t frameSize = batch.frames.front().size;
  const bool sameSize = std::all_of(batch.frames.begin(), batch.frames.end(),
                                    [&](const Batched& f) { return f.size == frameSize; });
  SendExchange(
      batch.bytes, *answer, batch.timing, std::nullopt,
      [this, answer, frames = std::move(batch.frames)](bool) {
        std::size_t at = 0;
        for (const Batched& f : frames) {
          const auto from = answer->begin() + static_cast<std::ptrdiff_t>(at);
          at += f.size;
          if (!f.queued) continue;
          if (f.lastOnly)
            f.queued->answer[0] = *(from + static_cast<std::ptrdiff_t>(f.size - 1));
          else
            std::copy_n(from, f.size, f.queued->answer.begin());
          Arrived(*f.queued, true);
        }
      },
      sameSize ? frameSize : 0);
}

void BridgeCable::SendLastBatch() {
  const std::size_t count = batch_.frames.size();
  if (batch_.run && count >= 2 * kLastRunFrames && !trace_.Tracing()) {
    const std::size_t first = count - kLastRunFrames;
    const std::size_t split = first * batch_.frames.front().size;
    Batch last;
    last.timing = batch_.timing;
    last.run = true;
    last.index = batch_.index;
    last.bytes.assign(batch_.bytes.begin() + static_cast<std::ptrdiff_t>(split),
                      batch_.bytes.end());
    last.frames.assign(batch_.frames.begin() + static_cast<std::ptrdiff_t>(first),
                       batch_.frames.end());
    batch_.bytes.resize(split);
    batch_.frames.resize(first);
    SendBatch();
    batch_ = std::move(last);
  }
  SendBatch();
}

void BridgeCable::SendRun(Batch batch) {
  if (!Usable()) return;
  if (!BridgeCanRun(batch.timing)) {
    link_->Fail(BridgeTimingText());
    return;
  }
  const TickTiming ticks = BridgeTicks(batch.timing);
  const std::size_t n = batch.frames.front().size, count = batch.frames.size();
  std::vector<std::uint8_t> p(kTimingSize + 2 + n);
  PutTiming(p.data(), ticks);
  p[kTimingSize] = static_cast<std::uint8_t>(count);
  p[kTimingSize + 1] = static_cast<std::uint8_t>(batch.index);
  std::copy_n(batch.bytes.begin(), n, p.begin() + kTimingSize + 2);
  link_->Send(
      kCmdRun, p, FrameNs(n * count, ticks),
      [this, count, frames = std::move(batch.frames)](const std::uint8_t* a, std::size_t length) {
        if (HeldBack(a)) {
          for (const Batched& f : frames) Arrived(*f.queued, true);
          return;
        }
        if (length != 8 + count) {
          link_->Fail(BridgeGarbledText(info_.port));
          return;
        }
        for (std::size_t k = 0; k < count; ++k) {
          frames[k].queued->answer[0] = a[8 + k];
          Arrived(*frames[k].queued, true);
        }
      });
}

void BridgeCable::QueuePoll(std::span<const std::uint8_t> frame, const BitTiming& timing,
                            std::uint8_t expected, std::int64_t limitNs, bool haltUnlessMatch) {
  queuedSinceTake_ = true;
  answers_.push_back({std::vector<std::uint8_t>(1, 0xFF)});
  Queued& q = answers_.back();
  SendQueued();
  SendPoll(frame, timing, expected, limitNs, haltUnlessMatch, q.answer[0],
           [this, &q](bool passed) { Arrived(q, passed); });
}

void BridgeCable::QueueEnable(std::span<const std::uint8_t> frame, const BitTiming& timing,
                              std::uint8_t answer, int attempts) {
  queuedSinceTake_ = true;
  answers_.push_back({std::vector<std::uint8_t>(1, 0xFF)});
  Queued& q = answers_.back();
  q.beforeTheRest = true;
  SendQueued();
  // A poll of the whole byte, checked on the board: a chip that never
  // answers holds what follows.
  SendPoll(
      frame, timing, answer, 0, true, q.answer[0], [this, &q](bool passed) { Arrived(q, passed); },
      std::max(attempts, 1));
}

void BridgeCable::Arrived(Queued& q, bool passed) {
  q.done = true;
  // The board holds back what follows from here on.
  if (!passed) held_ = q.failedCheck = true;
}

void BridgeCable::TakeAnswer(std::span<std::uint8_t> answer) {
  std::fill(answer.begin(), answer.end(), 0xFF);
  if (answers_.empty()) return;
  // The oldest answer not sent yet is in the first of these.
  if (!answers_.front().sent) SendProgram();
  if (!answers_.front().sent) SendBatch();
  if (!answers_.front().sent) SendQueued();
  // What was gathered goes to the board at once when the caller waits for
  // this answer and the board would otherwise run out of work: the caller
  // only takes answers now (nothing was queued since the last one taken),
  // the board has nothing else to do (a memory's short first run), or the
  // caller takes this one before it goes on (an enable's), and the board
  // would wait out the answer's way to the caller and back.
  if (!answers_.front().done &&
      (!queuedSinceTake_ || link_->Unanswered() <= 1 || answers_.front().beforeTheRest)) {
    SendProgram();
    SendLastBatch();
  }
  queuedSinceTake_ = false;
  // A request never sent (a failed link, an empty frame) leaves its answer
  // not done; the link then has nothing left to wait for.
  while (!answers_.front().done && !link_->Failed(scratch_) && link_->Unanswered() > 0)
    link_->AwaitOldest();
  const Queued q = std::move(answers_.front());
  answers_.pop_front();
  if (link_->Failed(scratch_)) return;
  std::copy_n(q.answer.begin(), std::min(q.answer.size(), answer.size()), answer.begin());
  if (q.failedCheck) Resume();
}

void BridgeCable::DropUnsent() {
  batch_ = {};
  program_ = {};
}

void BridgeCable::Resume() {
  // What is queued behind the failed check is not run.
  DropUnsent();
  link_->Drain();
  answers_.clear();
  held_ = false;
  SendStamped(kCmdResume, {}, [](std::uint32_t) {});
  link_->Drain();
}

}  // namespace torvane
