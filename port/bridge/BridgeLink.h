// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "firmware/MessageDecoder.h"
#include "port/bridge/ByteStream.h"

namespace torvane {

// What the board says in its hello.
struct BridgeHello {
  std::uint8_t protocol = 0;
  std::uint8_t major = 0, minor = 0, patch = 0;
  std::uint8_t window = 0;
  std::uint8_t maxPayload = 0;
  std::string name;
  std::string FirmwareVersion() const;
};

// The host's side of the message protocol: numbers the requests, keeps no
// more of them unanswered than the board's window holds, hands each answer
// to the handler its request came with, and sends a request that arrived
// damaged once more before it gives up. After a failure every call is
// ignored.
class BridgeLink {
 public:
  // Receives the answer's payload, or (null, 0) for a request the board
  // held back because a check before it failed.
  using Handler = std::function<void(const std::uint8_t* payload, std::size_t length)>;

  // port names the board in the texts for the user.
  BridgeLink(ByteStream& stream, std::string port);

  // A stop asked for through stop (null for none) ends the hello wait at
  // once, and a wait on a board already past its request's own time without
  // the grace (see AwaitAnswer).
  void SetStop(const std::atomic<bool>* stop) { stop_ = stop; }

  enum class HelloResult { Ok, Silent, Foreign, OtherVersion, Lost, Stopped };
  // Waits up to timeoutMs for the hello the board sends after its reset;
  // when none has come halfway through, asks for one. error receives a
  // text for the user unless the result is Ok.
  HelloResult AwaitHello(int timeoutMs, BridgeHello& hello, std::string& error);

  // Sends a request; boardNs is how long the board will be busy with it, so
  // that a slow answer is not taken for a lost board. The handler runs when
  // the answer comes (during this or a later call). A request that is not
  // repeatable (a piece of a frame split over several requests: the chip
  // counts its bits, so a piece run twice puts it out of step) is never sent
  // again: a recovery while one is unanswered fails the link instead.
  void Send(std::uint8_t command, const std::vector<std::uint8_t>& payload, std::int64_t boardNs,
            Handler handler, bool repeatable = true);
  // Waits until every request sent so far is answered.
  void Drain();
  std::size_t Unanswered() const { return pending_.size(); }
  // Waits until the oldest unanswered request is answered (at once when
  // none is).
  void AwaitOldest() {
    if (!failed_ && !pending_.empty()) AwaitAnswer();
  }

  bool Failed(std::string& reason) const;
  void Fail(const std::string& reason);

  // Feeds bytes from the board as if read (for the fuzz target).
  void Take(const std::uint8_t* bytes, std::size_t n);

 private:
  struct Pending {
    std::uint8_t command;
    std::uint8_t sequence;
    std::vector<std::uint8_t> payload;
    std::int64_t boardNs;
    Handler handler;
    bool repeatable = true;
    std::size_t Bytes() const { return bridge::kHeaderSize + payload.size() + bridge::kCrcSize; }
  };

  void Transmit(Pending& p);
  // Reads for up to timeoutMs and handles what came; the number of bytes,
  // 0 after the timeout, -1 on a failure.
  int ReadSome(int timeoutMs);
  // Reads until the oldest request is answered or the board is silent for
  // too long.
  void AwaitAnswer();
  void OnMessage();
  // A damaged message either way: numbering starts again from a fresh
  // hello and the unanswered requests go once more.
  void Recover();
  bool StopAsked() const { return stop_ && stop_->load(); }

  ByteStream& stream_;
  std::string port_;
  bridge::MessageDecoder decoder_;
  std::deque<Pending> pending_;
  std::uint8_t next_ = 0;
  // The bytes of unanswered requests the board's buffer takes, and those
  // under way.
  std::size_t windowBytes_ = 2 * bridge::kMaxMessage;
  std::size_t inFlightBytes_ = 0;
  bool retried_ = false;  // the oldest unanswered request went twice
  bool recovering_ = false;
  std::uint64_t recoveries_ = 0;
  std::uint8_t resyncSequence_ = 0;
  bool resynced_ = false;
  std::uint64_t busySeen_ = 0;  // the board's busy messages so far
  bool failed_ = false;
  std::string reason_;
  const std::atomic<bool>* stop_ = nullptr;
};

}  // namespace torvane
