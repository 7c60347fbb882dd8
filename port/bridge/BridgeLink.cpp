// SPDX-License-Identifier: GPL-2.0-or-later
#include "port/bridge/BridgeLink.h"

#include <algorithm>
#include <chrono>

#include "port/bridge/BridgeErrors.h"

namespace torvane {
namespace {

using namespace bridge;

constexpr int kReadSliceMs = 50;
// How long the board may be silent beyond the time its request takes.
constexpr int kAnswerGraceMs = 1000;
// How long, in the board's own time, it may say it is busy beyond the time
// its request takes: counted in its busy messages, which come once per
// kBusyEveryTicks of its time, so that a simulated board running slower
// than real time is not taken for a stuck one.
constexpr std::int64_t kBusyGraceMs = 2000;
constexpr std::int64_t kBusyEveryMs = kBusyEveryTicks / (kTickHz / 1000);

bool ParseHello(const std::uint8_t* p, std::size_t n, BridgeHello& hello) {
  if (n < 6) return false;
  hello.protocol = p[0];
  hello.major = p[1];
  hello.minor = p[2];
  hello.patch = p[3];
  hello.window = p[4];
  hello.maxPayload = p[5];
  hello.name.assign(reinterpret_cast<const char*>(p + 6), n - 6);
  return true;
}

}  // namespace

std::string BridgeHello::FirmwareVersion() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

BridgeLink::BridgeLink(ByteStream& stream, std::string port)
    : stream_(stream), port_(std::move(port)) {}

BridgeLink::HelloResult BridgeLink::AwaitHello(int timeoutMs, BridgeHello& hello,
                                               std::string& error) {
  std::uint8_t buffer[256];
  int elapsedMs = 0;
  bool asked = false;
  bool sawBytes = false;
  bool got = false;
  bool stopped = false;
  decoder_.Reset();
  // Waits for one hello; the time a read returned empty counts in full, so
  // a stream that answers at once does not make this spin for real seconds.
  auto awaitHello = [&](int limitMs, bool askHalfway) {
    while (!got && elapsedMs < limitMs) {
      // Checked between read slices, so that a stop ends the wait at once.
      if (StopAsked()) {
        stopped = true;
        error = BridgeStoppedText(port_);
        return false;
      }
      if (askHalfway && !asked && elapsedMs >= limitMs / 2) {
        asked = true;
        std::uint8_t out[kMaxMessage];
        const std::uint16_t n = EncodeMessage(out, kCmdHello, 0, nullptr, 0);
        std::string writeError;
        if (!stream_.Write({out, n}, writeError)) {
          error = BridgeLostText(port_);
          return false;
        }
      }
      const auto start = std::chrono::steady_clock::now();
      std::string readError;
      const int n = stream_.Read(buffer, kReadSliceMs, readError);
      if (n < 0) {
        error = BridgeLostText(port_);
        return false;
      }
      const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
      elapsedMs += n == 0 ? kReadSliceMs : std::max<int>(1, static_cast<int>(spent));
      for (int i = 0; i < n && !got; ++i) {
        sawBytes = true;
        if (decoder_.Feed(buffer[i]) == MessageDecoder::kMessage &&
            decoder_.Command() == (kCmdHello | kAnswerBit))
          got = ParseHello(decoder_.Payload(), decoder_.Length(), hello);
      }
    }
    return true;
  };
  const auto failure = [&] { return stopped ? HelloResult::Stopped : HelloResult::Lost; };
  if (!awaitHello(timeoutMs, true)) return failure();
  if (!got || hello.name != kBoardName) {
    error = BridgeNoHelloText(port_);
    return sawBytes ? HelloResult::Foreign : HelloResult::Silent;
  }
  // A firmware before this one's minor version is refused as another
  // version: its traced polls keep another gap between their frames than
  // the one this host expands (and the versions before it pad no short
  // phase themselves, which the host no longer does for a fast timing).
  if (hello.protocol != kProtocolVersion || hello.major != kFirmwareMajor ||
      hello.minor < kFirmwareMinor) {
    error = BridgeVersionText(port_, hello.FirmwareVersion(), hello.protocol);
    return HelloResult::OtherVersion;
  }
  // The hello may have been the one after reset or the answer to ours:
  // one more of ours fixes where the numbering stands.
  std::uint8_t out[kMaxMessage];
  const std::uint16_t n = EncodeMessage(out, kCmdHello, 0, nullptr, 0);
  std::string writeError;
  if (!stream_.Write({out, n}, writeError)) {
    error = BridgeLostText(port_);
    return HelloResult::Lost;
  }
  got = false;
  elapsedMs = 0;
  while (!got && elapsedMs < kAnswerGraceMs) {
    if (!awaitHello(elapsedMs + kReadSliceMs, false)) return failure();
    if (got && decoder_.Sequence() != 0) got = false;
  }
  if (!got) {
    error = BridgeNoHelloText(port_);
    return HelloResult::Silent;
  }
  next_ = 1;
  // One unit stays free beside the ring's own spare byte; a board that
  // states less than two messages' room gets them anyway (as the first
  // protocol had it).
  const std::size_t units = hello.window > 1 ? hello.window - 1u : 0u;
  windowBytes_ =
      std::clamp<std::size_t>(units * kWindowUnit, 2 * kMaxMessage, kReceiveBytes - kWindowUnit);
  return HelloResult::Ok;
}

void BridgeLink::Send(std::uint8_t command, const std::vector<std::uint8_t>& payload,
                      std::int64_t boardNs, Handler handler, bool repeatable) {
  if (failed_) return;
  const std::size_t bytes = kHeaderSize + payload.size() + kCrcSize;
  while (!failed_ && !pending_.empty() &&
         (inFlightBytes_ + bytes > windowBytes_ || pending_.size() >= kMostUnanswered))
    AwaitAnswer();
  if (failed_) return;
  pending_.push_back({command, next_++, payload, boardNs, std::move(handler), repeatable});
  inFlightBytes_ += bytes;
  Transmit(pending_.back());
}

void BridgeLink::Drain() {
  while (!failed_ && !pending_.empty()) AwaitAnswer();
}

bool BridgeLink::Failed(std::string& reason) const {
  if (failed_) reason = reason_;
  return failed_;
}

void BridgeLink::Fail(const std::string& reason) {
  if (!failed_) reason_ = reason;
  failed_ = true;
  pending_.clear();
  inFlightBytes_ = 0;
}

void BridgeLink::Transmit(Pending& p) {
  std::uint8_t out[kMaxMessage];
  const std::uint16_t n = EncodeMessage(out, p.command, p.sequence, p.payload.data(),
                                        static_cast<std::uint8_t>(p.payload.size()));
  std::string error;
  if (!stream_.Write({out, n}, error)) Fail(BridgeLostText(port_));
}

int BridgeLink::ReadSome(int timeoutMs) {
  std::uint8_t buffer[512];
  std::string error;
  const int n = stream_.Read(buffer, timeoutMs, error);
  if (n < 0) {
    Fail(BridgeLostText(port_));
    return -1;
  }
  Take(buffer, static_cast<std::size_t>(n));
  return n;
}

void BridgeLink::AwaitAnswer() {
  const std::size_t before = pending_.size();
  const std::uint64_t recoveries = recoveries_;
  const std::uint64_t busyBefore = busySeen_;
  int silentMs = 0;
  while (!failed_ && pending_.size() == before && recoveries_ == recoveries) {
    const int n = ReadSome(kReadSliceMs);
    if (n < 0) return;
    silentMs = n == 0 ? silentMs + kReadSliceMs : 0;
    const std::int64_t boardMs = pending_.empty() ? 0 : pending_.front().boardNs / 1'000'000;
    if (silentMs > kAnswerGraceMs + boardMs) Fail(BridgeSilentText(port_));
    const std::int64_t busyMs = static_cast<std::int64_t>(busySeen_ - busyBefore) * kBusyEveryMs;
    // A stop does not wait out the grace of a board past its request's own
    // time (one busy message's worth allowed for where it began counting):
    // the job ends as stopped at once. Within that time the board is left to
    // finish, as a step's own wait is.
    const std::int64_t graceMs = StopAsked() ? kBusyEveryMs : kBusyGraceMs;
    if (busyMs > graceMs + boardMs) Fail(BridgeStuckText(port_));
  }
}

void BridgeLink::Take(const std::uint8_t* bytes, std::size_t n) {
  const std::uint64_t recoveries = recoveries_;
  for (std::size_t i = 0; i < n && !failed_; ++i) {
    switch (decoder_.Feed(bytes[i])) {
      case MessageDecoder::kMessage:
        OnMessage();
        break;
      case MessageDecoder::kCrcError:
      case MessageDecoder::kTooLong:
        Recover();
        break;
      default:
        break;
    }
    // What follows in this buffer came before the recovery: stale.
    if (!recovering_ && recoveries_ != recoveries) return;
  }
}

void BridgeLink::OnMessage() {
  const std::uint8_t command = decoder_.Command();
  const std::uint8_t sequence = decoder_.Sequence();
  // A sign of life during a long wait: its bytes have reset the silence.
  if (command == kCmdBusy) {
    ++busySeen_;
    return;
  }
  if (recovering_) {
    if (command == (kCmdHello | kAnswerBit) && sequence == resyncSequence_) resynced_ = true;
    return;
  }
  if (command == (kCmdHello | kAnswerBit)) {
    Fail(BridgeRestartedText(port_));
    return;
  }
  const bool held = command == kCmdError && decoder_.Length() > 0 &&
                    decoder_.Payload()[0] == kErrHeld && !pending_.empty() &&
                    sequence == pending_.front().sequence;
  if (command == kCmdError && !held) {
    const unsigned code = decoder_.Length() > 0 ? decoder_.Payload()[0] : 0;
    if (code == kErrCrc || code == kErrOutOfOrder)
      Recover();
    else
      Fail(BridgeRefusedText(port_, code));
    return;
  }
  if (!held && (pending_.empty() || sequence != pending_.front().sequence ||
                command != (pending_.front().command | kAnswerBit))) {
    Recover();
    return;
  }
  Pending done = std::move(pending_.front());
  pending_.pop_front();
  inFlightBytes_ -= done.Bytes();
  retried_ = false;
  if (!done.handler) return;
  if (held)
    done.handler(nullptr, 0);
  else
    done.handler(decoder_.Payload(), decoder_.Length());
}

void BridgeLink::Recover() {
  if (recovering_ || failed_) return;
  if (retried_) {
    Fail(BridgeGarbledText(port_));
    return;
  }
  // Whether an unanswered piece of a split frame ran cannot be known, and
  // sending it again could clock the chip out of step with its frames.
  for (const Pending& p : pending_) {
    if (!p.repeatable) {
      Fail(BridgeGarbledText(port_));
      return;
    }
  }
  retried_ = true;
  recovering_ = true;
  ++recoveries_;
  // The board finishes what it has and its answers are dropped.
  std::int64_t longestNs = 0;
  for (const Pending& p : pending_) longestNs = std::max(longestNs, p.boardNs);
  int quietMs = 0;
  const int neededMs = 100 + static_cast<int>(longestNs / 1'000'000);
  std::uint8_t buffer[512];
  while (quietMs < neededMs) {
    std::string error;
    const int n = stream_.Read(buffer, kReadSliceMs, error);
    if (n < 0) {
      recovering_ = false;
      Fail(BridgeLostText(port_));
      return;
    }
    quietMs = n == 0 ? quietMs + kReadSliceMs : 0;
  }
  decoder_.Reset();
  resyncSequence_ = next_++;
  resynced_ = false;
  std::uint8_t out[kMaxMessage];
  const std::uint16_t n = EncodeMessage(out, kCmdHello, resyncSequence_, nullptr, 0);
  std::string error;
  if (!stream_.Write({out, n}, error)) {
    recovering_ = false;
    Fail(BridgeLostText(port_));
    return;
  }
  int waitedMs = 0;
  while (!resynced_ && !failed_ && waitedMs < kAnswerGraceMs) {
    const int got = ReadSome(kReadSliceMs);
    if (got < 0) break;
    waitedMs += got == 0 ? kReadSliceMs : 0;
  }
  recovering_ = false;
  if (failed_) return;
  if (!resynced_) {
    Fail(BridgeSilentText(port_));
    return;
  }
  for (Pending& p : pending_) {
    p.sequence = next_++;
    Transmit(p);
    if (failed_) return;
  }
}

}  // namespace torvane
