// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/BitTiming.h"
#include "core/CableVariant.h"

namespace torvane {

// The chip's programming lines.
enum class Line { Mosi, Sck, Rst };

// The line states of entering and leaving programming mode, which each
// cable makes in its own way.
enum class LineStep {
  Idle,        // no programming: the target runs
  StartPower,  // the first state of entering programming mode
  StartReady,  // the second, 1 ms later
};

// Which cable the program drives: the parallel-port cable (on whatever
// backend gives its lines) or the Arduino bridge, whose board runs the frames.
enum class CableKind { Parallel, Bridge };

// What an operation tells the cable when it opens it.
struct CableSession {
  std::uint16_t portBase = 0x378;  // the parallel port to use, where there is one
  CableVariant variant = CableVariant::Wire;
  // The operation keeps the fixed waits of normal programming (rather than
  // running at the chip's own limits).
  bool normalTiming = true;
  CableKind kind = CableKind::Parallel;
};

// The way to the chip's programming lines, in frames and line steps. A cable
// may run each call on the host (a shifter over line-level access) or on
// hardware of its own; the calls are made in order and each takes effect
// before the next one's, with every wait at least as long as asked.
class Cable {
 public:
  virtual ~Cable() = default;

  // Makes the cable usable from the calling thread; on failure error
  // receives a text for the user that says what to do.
  virtual bool Open(const CableSession& session, std::string& error) = 0;
  virtual void Close() = 0;
  // What the status bar may say of the cable once it has been opened (the
  // board, its port and its firmware); empty for a cable with nothing to say.
  virtual std::string Description() const { return {}; }
  // True once an access has failed since Open, with a text for the user.
  // From then on the cable ignores every call until the next Open, and
  // answers 0xFF.
  virtual bool Failed(std::string& reason) const = 0;

  virtual void Step(LineStep step) = 0;
  virtual void SetLine(Line line, bool high) = 0;
  virtual void Wait(std::int64_t ns) = 0;

  // Clocks out frame at timing while the chip's answer comes in; answer has
  // the frame's length.
  virtual void Exchange(std::span<const std::uint8_t> frame, std::span<std::uint8_t> answer,
                        const BitTiming& timing) = 0;
  // Sends frame again and again until bit 7 of its answer's last byte is
  // that of expected, or until limitNs have passed since the first one
  // began; then one more frame, whose answer decides. Returns the last
  // answer's last byte.
  virtual std::uint8_t Poll(std::span<const std::uint8_t> frame, const BitTiming& timing,
                            std::uint8_t expected, std::int64_t limitNs) = 0;

  // Frames whose answers are taken later, so that a cable whose board runs
  // the frames is handed the next ones while it works on the first.
  // How many queued frames may wait for TakeAnswer before the caller takes
  // the oldest; 0 when every call runs at once (the calls below then do
  // exactly what Exchange and Poll do).
  virtual std::size_t RunAhead() const { return 0; }
  // The same for a job that only reads, which stops without writing
  // anything half: a cable may let it run further ahead.
  virtual std::size_t ReadAhead() const { return RunAhead(); }
  // Queues an exchange in the order of all calls. With haltUnless set, a
  // last answer byte other than it makes the cable run nothing that was
  // handed to it after this frame and before its answer was taken (those
  // answers are 0xFF): the writes queued behind a failed read-back never
  // reach the chip.
  virtual void Queue(std::span<const std::uint8_t> frame, const BitTiming& timing,
                     [[maybe_unused]] std::optional<std::uint8_t> haltUnless) {
    queued_.emplace_back(frame.size(), 0xFF);
    Exchange(frame, queued_.back(), timing);
  }
  // Queues a read: an exchange of which only the last answer byte is
  // wanted, which is its answer. A cable whose board makes frames may send
  // reads of consecutive cells as one short request.
  virtual void QueueRead(std::span<const std::uint8_t> frame, const BitTiming& timing) {
    std::vector<std::uint8_t> in(frame.size(), 0xFF);
    Exchange(frame, in, timing);
    queued_.push_back({in.empty() ? std::uint8_t{0xFF} : in.back()});
  }
  // Queues a poll (as Poll does it); its answer is the last answer byte.
  // With haltUnlessMatch, a last byte other than expected halts as above.
  virtual void QueuePoll(std::span<const std::uint8_t> frame, const BitTiming& timing,
                         std::uint8_t expected, std::int64_t limitNs,
                         [[maybe_unused]] bool haltUnlessMatch) {
    queued_.push_back({Poll(frame, timing, expected, limitNs)});
  }
  // The oldest queued answer, once it is in (answer has its length, or 1
  // for a poll); 0xFF when there is none or the cable failed.
  virtual void TakeAnswer(std::span<std::uint8_t> answer) {
    std::fill(answer.begin(), answer.end(), std::uint8_t{0xFF});
    if (queued_.empty()) return;
    const std::vector<std::uint8_t>& in = queued_.front();
    std::copy_n(in.begin(), std::min(in.size(), answer.size()), answer.begin());
    queued_.pop_front();
  }

 protected:
  // Forgets the answers not taken (a new opening).
  void ForgetQueued() { queued_.clear(); }

 private:
  std::deque<std::vector<std::uint8_t>> queued_;
};

}  // namespace torvane
