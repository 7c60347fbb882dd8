// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <algorithm>
#include <atomic>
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
  // The run's stop request, for a cable whose waits on its own hardware are
  // long (a board's hello): it gives them up when a stop is asked for. Null
  // for none; it must outlive the session.
  const std::atomic<bool>* stop = nullptr;
  // A job's session, on the job's thread, which may wait for the user's
  // answer to what the opening finds (a board that could take the bridge
  // firmware); the window's own openings do not ask.
  bool mayAskUser = false;
};

// The operations a cable may be handed whole, beside frames and waits: a
// cable that runs them on hardware of its own then knows what they are for
// and need not guess it from the frames.

// Writes one cell and checks it: the write frame, then the end of the chip's
// write cycle (a fixed wait of endNs, or, polled, the read frame sent until
// bit 7 of its answer is value's, for at most endNs and then once more, which
// decides), then the read frame, whose answer's last byte must be value. A
// poll's last read is the read-back. Its one answer is that last byte.
struct CheckedWrite {
  std::span<const std::uint8_t> write;
  std::span<const std::uint8_t> read;
  std::uint8_t value = 0;
  bool polled = false;
  std::int64_t endNs = 0;
};

// Reads of consecutive cells: cells from .. from + count - 1 of the run whose
// cell 0 is read with the frame first, cell k's frame being first with the
// byte at counting raised by k (a run ends where that byte would pass 0xFF).
// A long run may be handed in pieces, one after another. Its answers are
// count, taken one by one: each frame's last byte.
struct ReadRun {
  std::span<const std::uint8_t> first;
  std::size_t counting = 0;
  std::size_t from = 0;
  std::size_t count = 0;

  // Cell from + k's frame into frame (first's size).
  void FrameOf(std::size_t k, std::span<std::uint8_t> frame) const {
    std::copy(first.begin(), first.end(), frame.begin());
    frame[counting] = static_cast<std::uint8_t>(first[counting] + from + k);
  }
};

// Which operations a cable runs on hardware of its own rather than as the
// frames they are made of, from the host. Every queued call (a frame, an
// operation) belongs to one sequence that stops at its first failed check:
// nothing queued after a failed one runs until its answer is taken. checks:
// the cable's hardware makes the checks and the stop, not the host.
struct CableOperations {
  bool checkedWrites = false;
  bool readRuns = false;
  bool checks = false;
};

// The way to the chip's programming lines, in frames, line steps and the
// operations above. A cable may run each call on the host (a shifter over
// line-level access) or on hardware of its own; the calls are made in order
// and each takes effect before the next one's, with every wait at least as
// long as asked.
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
  // exactly what Exchange, Poll and Wait do).
  virtual std::size_t RunAhead() const { return 0; }
  // The same for a job that only reads, which stops without writing
  // anything half: a cable may let it run further ahead.
  virtual std::size_t ReadAhead() const { return RunAhead(); }
  // What the cable runs itself; the rest runs as the frames below, on the
  // host (their checks too).
  virtual CableOperations RunsItself() const { return {}; }
  // Queues an exchange in the order of all calls. With haltUnless set, a
  // last answer byte other than it makes the cable run nothing that was
  // handed to it after this frame and before its answer was taken (those
  // answers are 0xFF): the writes queued behind a failed read-back never
  // reach the chip.
  virtual void Queue(std::span<const std::uint8_t> frame, const BitTiming& timing,
                     std::optional<std::uint8_t> haltUnless) {
    std::vector<std::uint8_t> in(frame.size(), 0xFF);
    if (!halted_) Exchange(frame, in, timing);
    const bool failed = !halted_ && haltUnless && (in.empty() || in.back() != *haltUnless);
    Answered(std::move(in), failed);
  }
  // Queues a read: an exchange of which only the last answer byte is
  // wanted, which is its answer.
  virtual void QueueRead(std::span<const std::uint8_t> frame, const BitTiming& timing) {
    std::vector<std::uint8_t> in(frame.size(), 0xFF);
    if (!halted_) Exchange(frame, in, timing);
    Answered({in.empty() ? std::uint8_t{0xFF} : in.back()}, false);
  }
  // Queues a poll (as Poll does it); its answer is the last answer byte.
  // With haltUnlessMatch, a last byte other than expected halts as above.
  virtual void QueuePoll(std::span<const std::uint8_t> frame, const BitTiming& timing,
                         std::uint8_t expected, std::int64_t limitNs, bool haltUnlessMatch) {
    const std::uint8_t last = halted_ ? 0xFF : Poll(frame, timing, expected, limitNs);
    Answered({last}, !halted_ && haltUnlessMatch && last != expected);
  }
  // Queues a cell's write and its check (see CheckedWrite), which halts as
  // above when it fails.
  virtual void QueueCheckedWrite(const CheckedWrite& w, const BitTiming& timing) {
    if (halted_) {
      Answered({0xFF}, false);
      return;
    }
    std::vector<std::uint8_t> in(std::max(w.write.size(), w.read.size()), 0xFF);
    Exchange(w.write, std::span(in).first(w.write.size()), timing);
    std::uint8_t back = 0xFF;
    if (w.polled) {
      back = Poll(w.read, timing, w.value, w.endNs);
    } else {
      Wait(w.endNs);
      const std::span<std::uint8_t> answer = std::span(in).first(w.read.size());
      Exchange(w.read, answer, timing);
      if (!answer.empty()) back = answer.back();
    }
    Answered({back}, back != w.value);
  }
  // Queues a Programming Enable: frame up to attempts times, until the last
  // byte of its answer is answer (a chip out of step with the frames answers
  // so only after a few). Its answer is that byte of the last one; when none
  // answered so, it halts as a failed check does, so that a cable that runs
  // the checks itself needs no turn of the caller's between the enable and
  // what follows it.
  virtual void QueueEnable(std::span<const std::uint8_t> frame, const BitTiming& timing,
                           std::uint8_t answer, int attempts) {
    std::vector<std::uint8_t> in(frame.size(), 0xFF);
    std::uint8_t last = 0xFF;
    for (int i = 0; i < attempts && !halted_ && last != answer && !frame.empty(); ++i) {
      Exchange(frame, in, timing);
      last = in.back();
    }
    Answered({last}, !halted_ && last != answer);
  }
  // Queues the reads of a run (or of a piece of one).
  virtual void QueueReadRun(const ReadRun& run, const BitTiming& timing) {
    std::vector<std::uint8_t> frame(run.first.size());
    for (std::size_t k = 0; k < run.count; ++k) {
      run.FrameOf(k, frame);
      QueueRead(frame, timing);
    }
  }
  // The oldest queued answer, once it is in (answer has its length, or 1
  // for a read, a poll or a checked write); 0xFF when there is none or the
  // cable failed.
  virtual void TakeAnswer(std::span<std::uint8_t> answer) {
    std::fill(answer.begin(), answer.end(), std::uint8_t{0xFF});
    if (queued_.empty()) return;
    const Answer& in = queued_.front();
    std::copy_n(in.bytes.begin(), std::min(in.bytes.size(), answer.size()), answer.begin());
    // What is queued from now on runs again.
    if (in.failedCheck) halted_ = false;
    queued_.pop_front();
  }

 protected:
  // Forgets the answers not taken (a new opening).
  void ForgetQueued() {
    queued_.clear();
    halted_ = false;
  }

 private:
  struct Answer {
    std::vector<std::uint8_t> bytes;
    bool failedCheck;
  };
  void Answered(std::vector<std::uint8_t> bytes, bool failedCheck) {
    queued_.push_back({std::move(bytes), failedCheck});
    if (failedCheck) halted_ = true;
  }

  std::deque<Answer> queued_;
  // A check failed and its answer is not taken yet.
  bool halted_ = false;
};

}  // namespace torvane
