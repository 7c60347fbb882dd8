// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <stdint.h>

#include "firmware/BridgeProtocol.h"
#include "firmware/FrameShifter.h"
#include "firmware/MessageDecoder.h"
#include "firmware/WriteCycleLearner.h"

namespace torvane {
namespace bridge {

// The board's side of the link: takes bytes from the serial port, runs each
// request on the lines and answers it. Hw is the shifter's plus
//   void Drive(bool on);                  the lines driven (all low) or released
//   void Send(const uint8_t* p, uint16_t n);
//   bool Put(uint8_t byte);               queues one byte if there is room
//   void SendOneQueued();                 hands a queued byte to the serial
//                                         port if it has room
//   void BeginExact(); void EndExact();   no interrupt may stretch a phase
// Receive may be called from an interrupt; everything else from the main
// loop.
template <class Hw>
class BridgeBoard {
 public:
  explicit BridgeBoard(Hw& hw) : hw_(hw), shifter_(hw) {}

  // After reset: the lines stay released and the board says hello.
  void Start() {
    hw_.Drive(false);
    SendHello(0);
    Flush();
  }

  // One byte from the serial port. A byte that finds the buffer full is
  // lost and the next Service says so. (Inlined: in the receive interrupt a
  // call would cost the saving of every register it may use.)
  __attribute__((always_inline)) void Receive(uint8_t byte) {
    const uint16_t next = static_cast<uint16_t>((head_ + 1) & kRingMask);
    if (next == tail_) {
      overflow_ = true;
      return;
    }
    ring_[head_] = byte;
    head_ = next;
  }

  // Handles the bytes received so far; true if there were any.
  bool Service() {
    if (overflow_) {
      hw_.BeginExact();
      tail_ = head_;
      overflow_ = false;
      hw_.EndExact();
      decoder_.Reset();
      SendErrorFor(kErrOverflow, decoder_.Sequence());
      Flush();
      return true;
    }
    bool any = false;
    while (Waiting()) {
      any = true;
      hw_.SendOneQueued();
      if (!TakeBytes()) continue;
      HandleDecoded();
      // The requests taken in during a wait run once it is over, the parked
      // one (the older) first.
      while (parkedFull_ || pending_) {
        if (parkedFull_) {
          parkedFull_ = false;
          Handle(parked_.command, parked_.sequence, parked_.payload, parked_.length);
        } else {
          pending_ = false;
          HandleDecoded();
        }
      }
    }
    // Nothing more to run: the host may be waiting for these answers.
    Flush();
    return any;
  }

  bool LinesDriven() const { return open_; }

 private:
  // An answer is put together in the outbox and handed to the serial port
  // whole (whose sending does not hold up the board: it queues). Out() is
  // where the next answer's payload goes. The CRC and hand-over of a run's
  // or a program's answer would come between its frames and the next
  // request's, where the chip waits: it is finished a byte at a time in the
  // next request's waits instead (a timed frame's, a write cycle's), the
  // outbox changing to the other one meanwhile; whole before anything else
  // is sent, and before counted frames, which have no waits, run.
  uint8_t* Out() { return outbox_ + kHeaderSize; }
  void Flush() {
    if (finishing_ == nullptr) return;
    // What is left at once: the CRC if it is not in yet, then the bytes.
    const uint8_t at = finishAt_, end = static_cast<uint8_t>(finishLength_ - kCrcSize);
    if (at <= end) {
      uint16_t crc = finishCrc_;
      for (uint8_t i = at == 0 ? 1 : at; i < end; ++i) crc = CrcUpdate(crc, finishing_[i]);
      PutU16(finishing_ + end, crc);
    }
    hw_.Send(finishing_ + at, static_cast<uint16_t>(finishLength_ - at));
    finishing_ = nullptr;
  }
  // One byte of the answer being finished to the serial port, if it has
  // room; false if not.
  bool FinishOne() {
    uint8_t at = finishAt_;
    if (at + kCrcSize == finishLength_) PutU16(finishing_ + at, finishCrc_);
    const uint8_t byte = finishing_[at];
    if (!hw_.Put(byte)) return false;
    if (at != 0 && at + kCrcSize < finishLength_) finishCrc_ = CrcUpdate(finishCrc_, byte);
    if (++at == finishLength_) finishing_ = nullptr;
    finishAt_ = at;
    return true;
  }

  // The ring's indices take two bytes, which an interrupt may change between
  // them: the main loop reads and moves them with interrupts off.
  bool Waiting() {
    hw_.BeginExact();
    const bool waiting = tail_ != head_;
    hw_.EndExact();
    return waiting;
  }

  // Feeds the next received byte to the decoder; true once it completes a
  // message. A damaged one is answered here.
  bool TakeByte() {
    const uint8_t byte = ring_[tail_];
    hw_.BeginExact();
    tail_ = static_cast<uint16_t>((tail_ + 1) & kRingMask);
    hw_.EndExact();
    return Decoded(decoder_.Feed(byte));
  }
  // The same for the bytes received so far, up to a message's end: the
  // ring's indices are looked at once for them all (its bytes come faster
  // than a byte at a time takes them, when the board has nothing else to do
  // but wait for them).
  bool TakeBytes() {
    hw_.BeginExact();
    const uint16_t head = head_;
    hw_.EndExact();
    uint16_t tail = tail_;
    MessageDecoder::Result result = MessageDecoder::kNothing;
    while (tail != head && result == MessageDecoder::kNothing) {
      tail = decoder_.FeedPayload(ring_, tail, head, kRingMask);
      if (tail == head) break;
      result = decoder_.Feed(ring_[tail]);
      tail = static_cast<uint16_t>((tail + 1) & kRingMask);
    }
    hw_.BeginExact();
    tail_ = tail;
    hw_.EndExact();
    return Decoded(result);
  }
  bool Decoded(MessageDecoder::Result result) {
    if (const uint8_t error = DamageOf(result)) SendErrorFor(error, decoder_.Sequence());
    return result == MessageDecoder::kMessage;
  }
  // The error a damaged message is answered with; 0 for any other result.
  static uint8_t DamageOf(MessageDecoder::Result result) {
    return result == MessageDecoder::kCrcError  ? kErrCrc
           : result == MessageDecoder::kTooLong ? kErrTooLong
                                                : 0;
  }

  // Work for a frame's wait for a change far ahead (interrupts off): a byte
  // of the answer being finished, or else one received byte into the
  // decoder, only while the request running has no more use for the
  // decoder's place, and only up to a whole message, which then waits
  // there. A damaged one is answered once the request is done. True if
  // something was done.
 public:
  bool WorkInFrame() {
    if (finishing_ != nullptr && FinishOne()) return true;
    if (!feedInFrame_ || pending_ || overflow_ || deferredError_ != 0 || tail_ == head_)
      return false;
    const uint8_t byte = ring_[tail_];
    tail_ = static_cast<uint16_t>((tail_ + 1) & kRingMask);
    const MessageDecoder::Result result = decoder_.Feed(byte);
    if (result == MessageDecoder::kMessage) pending_ = true;
    if (const uint8_t error = DamageOf(result)) {
      deferredError_ = error;
      deferredSequence_ = decoder_.Sequence();
    }
    return true;
  }

 private:
  // Waits until end, meanwhile finishing the answer under way, taking in the
  // bytes of the next request (one at most, which then waits in the
  // decoder), so that it can run as soon as the wait is over, and saying it
  // is busy now and then. The last stretch is waited for on the timer alone.
  void WaitTakingRequests(uint32_t end) {
    const uint16_t ahead = 512, step = 128;
    uint32_t lastSent = hw_.Now();
    for (;;) {
      // The answers queued go out meanwhile (a short wait's own sending
      // keeps clear of its end, which a step this short always is near).
      hw_.SendOneQueued();
      const uint32_t now = hw_.Now();
      if (static_cast<int32_t>(end - now) <= ahead) break;
      const int32_t room = static_cast<int32_t>(end - now) - ahead - step;
      if (now - lastSent >= kBusyEveryTicks &&
          room >= static_cast<int32_t>((kHeaderSize + kCrcSize) * kSendTicksPerByte)) {
        Send(kCmdBusy, 0, 0);
        lastSent = now;
      } else if (finishing_ != nullptr && room >= static_cast<int32_t>(kTakeByteTicks) &&
                 FinishOne()) {
      } else if (!pending_ && !overflow_ && Waiting() &&
                 room >= static_cast<int32_t>(kTakeByteTicks) && TakeByte()) {
        if (parkedFull_ || holdParked_)
          pending_ = true;
        else
          MoveDecodedToParked();
      } else if (static_cast<int32_t>(end - now) > ahead + step)
        hw_.WaitUntil(now + step);
      else
        hw_.WaitUntil(end - ahead);
    }
    hw_.WaitUntil(end);
  }

  // Finishes the answer under way and takes in the bytes of the next
  // requests as a wait does, each only while its handling (and the parking
  // of a request it completes) fits before limit, then waits for limit.
  void TakeInUntil(uint32_t limit) {
    for (;;) {
      hw_.SendOneQueued();  // as in WaitTakingRequests
      const uint32_t now = hw_.Now();
      const int32_t room = static_cast<int32_t>(limit - now);
      if (room < static_cast<int32_t>(kTakeByteTicks)) break;
      if (finishing_ != nullptr && FinishOne()) continue;
      if (pending_ || overflow_ || !Waiting()) {
        // A byte takes 160 ticks to come in.
        hw_.WaitUntil(now + 32);
        continue;
      }
      if (TakeByte()) {
        if (parkedFull_ || holdParked_)
          pending_ = true;
        else
          MoveDecodedToParked();
      }
    }
    hw_.WaitUntil(limit);
  }

  // The answer in the outbox, its payload of length at Out(), after any
  // being finished.
  void Send(uint8_t command, uint8_t sequence, uint8_t length) {
    PutHeader(command, sequence, length);
    uint16_t crc = kCrcStart;
    const uint8_t* at = outbox_ + 1;
    for (uint8_t left = static_cast<uint8_t>(kHeaderSize - 1 + length); left != 0; --left)
      crc = CrcUpdate(crc, *at++);
    hw_.SendOneQueued();
    PutU16(outbox_ + kHeaderSize + length, crc);
    hw_.Send(outbox_, static_cast<uint16_t>(kHeaderSize + length + kCrcSize));
  }
  // The same, finished during the next frames (see Out).
  void SendLater(uint8_t command, uint8_t sequence, uint8_t length) {
    PutHeader(command, sequence, length);
    finishing_ = outbox_;
    finishLength_ = static_cast<uint8_t>(kHeaderSize + length + kCrcSize);
    finishAt_ = 0;
    finishCrc_ = kCrcStart;
    outbox_ = outbox_ == outboxes_[0] ? outboxes_[1] : outboxes_[0];
  }
  void PutHeader(uint8_t command, uint8_t sequence, uint8_t length) {
    Flush();
    outbox_[0] = kSync;
    outbox_[1] = length;
    outbox_[2] = command;
    outbox_[3] = sequence;
  }

  void SendError(uint8_t code) { SendErrorFor(code, sequence_); }
  void SendErrorFor(uint8_t code, uint8_t sequence) {
    Out()[0] = code;
    Out()[1] = expected_;
    Send(kCmdError, sequence, 2);
  }

  void SendHello(uint8_t sequence) {
    uint8_t* p = Out();
    p[0] = kProtocolVersion;
    p[1] = kFirmwareMajor;
    p[2] = kFirmwareMinor;
    p[3] = kFirmwarePatch;
    p[4] = kWindow;
    p[5] = kMaxPayload;
    for (uint8_t i = 0; i < kBoardNameLength; ++i) p[6 + i] = static_cast<uint8_t>(kBoardName[i]);
    Send(kCmdHello | kAnswerBit, sequence, static_cast<uint8_t>(6 + kBoardNameLength));
  }

  void SendStamp(uint32_t stamp) {
    PutU32(Out(), stamp);
    Send(static_cast<uint8_t>(command_ | kAnswerBit), sequence_, 4);
  }

  // A request taken in during a wait while none is parked waits here, so
  // that the decoder can take in the next one too (in the place the parked
  // one had: nothing is copied).
  void MoveDecodedToParked() {
    parked_.command = decoder_.Command();
    parked_.sequence = decoder_.Sequence();
    parked_.length = decoder_.Length();
    parked_.payload = decoder_.SwapPayload(parked_.payload);
    parkedFull_ = true;
  }

  void HandleDecoded() {
    Handle(decoder_.Command(), decoder_.Sequence(), decoder_.Payload(), decoder_.Length());
  }

  // Runs a request. A wait reads all it needs of the request before it
  // takes in the next ones, which may then reuse the request's place.
  void Handle(uint8_t command, uint8_t sequence, const uint8_t* payload, uint8_t length) {
    command_ = command;
    sequence_ = sequence;
    if (command == kCmdHello) {
      expected_ = static_cast<uint8_t>(sequence + 1);
      SendHello(sequence);
      return;
    }
    if (sequence != expected_) {
      SendError(kErrOutOfOrder);
      return;
    }
    // A request that is refused uses up its number too: the host learns of
    // it from the answer and stops.
    expected_ = static_cast<uint8_t>(sequence + 1);
    if (held_ && command != kCmdResume && command != kCmdOpen && command != kCmdClose) {
      SendError(kErrHeld);
      return;
    }
    const bool afterFrame = afterFrame_;
    afterFrame_ = false;
    const uint8_t error = Execute(command, payload, length, afterFrame);
    feedInFrame_ = false;
    if (error != 0) SendError(error);
    if (deferredError_ != 0) {
      SendErrorFor(deferredError_, deferredSequence_);
      deferredError_ = 0;
    }
  }

  // Runs one request and sends its answer; returns an error code instead
  // when it cannot run.
  uint8_t Execute(uint8_t command, const uint8_t* p, uint8_t length, bool afterFrame) {
    switch (command) {
      case kCmdResume:
        if (length != 0) return kErrBadRequest;
        held_ = false;
        SendStamp(hw_.Now());
        return 0;
      case kCmdOpen:
        if (length != 0) return kErrBadRequest;
        held_ = false;
        cycles_.Forget();
        if (open_) shifter_.WaitForLastFrameEnd();
        hw_.Write(0);
        hw_.Drive(true);
        shifter_.Reset(0);
        open_ = true;
        SendStamp(hw_.Now());
        return 0;
      case kCmdClose: {
        if (length != 0) return kErrBadRequest;
        const uint32_t t = open_ ? SetExactly(0) : hw_.Now();
        hw_.Drive(false);
        shifter_.Reset(0);
        open_ = false;
        held_ = false;
        SendStamp(t);
        return 0;
      }
      case kCmdWait: {
        if (length != 4) return kErrBadRequest;
        // Right after a frame a wait counts from the frame's end, where the
        // chip's write cycle begins, so that the frame's answer, the host's
        // turn and this request cost no time of their own; its answer (it
        // holds only the start) and those waiting in the outbox go out during
        // the wait, and the next request is taken in meanwhile. A frame's end too long ago to
        // compare with is not used.
        const uint32_t ticks = GetU32(p);
        const uint32_t now = hw_.Now();
        const uint32_t end = shifter_.LastEnd();
        // (The frame's end may still be ahead: its final phase makes no change.)
        const uint32_t start =
            afterFrame && static_cast<int32_t>(now - end) < 0x40000000 ? end : now;
        SendStamp(start);
        WaitTakingRequests(start + ticks);
        return 0;
      }
      case kCmdStep:
        if (length != 1 || p[0] > kStepStartReady) return kErrBadRequest;
        if (!open_) return kErrNotOpen;
        SendStamp(SetExactly(StepLines(p[0])));
        return 0;
      case kCmdSetLine: {
        if (length != 2 || p[0] > kLineCodeRst || p[1] > 1) return kErrBadRequest;
        if (!open_) return kErrNotOpen;
        const uint8_t mask = p[0] == kLineCodeMosi  ? kLineMosi
                             : p[0] == kLineCodeSck ? kLineSck
                                                    : kLineRst;
        const uint8_t lines = p[1] ? static_cast<uint8_t>(shifter_.Lines() | mask)
                                   : static_cast<uint8_t>(shifter_.Lines() & ~mask);
        SendStamp(SetExactly(lines));
        return 0;
      }
      case kCmdExchange:
        return Exchange(p, length);
      case kCmdPoll:
        return Poll(p, length);
      case kCmdRun:
        return Run(p, length);
      case kCmdProgram:
        return Program(p, length);
      default:
        return kErrBadRequest;
    }
  }

  uint32_t SetExactly(uint8_t lines) {
    shifter_.WaitForLastFrameEnd();
    hw_.BeginExact();
    const uint32_t t = shifter_.Set(lines);
    hw_.EndExact();
    return t;
  }

  static bool Runnable(const TickTiming& t) {
    return t.setup <= kMaxPhaseTicks && t.high <= kMaxPhaseTicks && t.low <= kMaxPhaseTicks &&
           t.afterFall <= kMaxPhaseTicks;
  }

  // Holds the board when a checked request's last answer byte is not the
  // expected one.
  void Check(const TickTiming& timing, uint8_t expected, uint8_t last) {
    if ((timing.flags & kCheckAnswer) && last != expected) held_ = true;
  }

  uint8_t Exchange(const uint8_t* p, uint8_t length) {
    if (length <= kTimingSize) return kErrBadRequest;
    const TickTiming timing = GetTiming(p);
    const uint8_t fixed = (timing.flags & kCheckAnswer) ? kTimingSize + 1 : kTimingSize;
    if (length <= fixed || length - fixed > kMaxPayload - 8) return kErrBadRequest;
    if (!open_) return kErrNotOpen;
    if (!Runnable(timing)) return kErrBadRequest;
    const uint8_t frameLength = static_cast<uint8_t>(length - fixed);
    uint8_t* a = Out();
    uint32_t start;
    // The frame is read from the request's place during the frame.
    feedInFrame_ = p != decoder_.Payload();
    const uint32_t rise = ClockFrame(p + fixed, frameLength, a + 8, timing, start);
    Check(timing, p[kTimingSize], a[8 + frameLength - 1]);
    PutStamps(a, start, rise);
    Send(kCmdExchange | kAnswerBit, sequence_, static_cast<uint8_t>(8 + frameLength));
    return 0;
  }

  // One frame of length bytes from out, its first change kFrameLeadTicks
  // from now (start gets when it was made); the answer bytes go to answer,
  // which may be out. Returns the first rise.
  uint32_t ClockFrame(const uint8_t* out, uint8_t length, uint8_t* answer, const TickTiming& timing,
                      uint32_t& start) {
    start = hw_.Now() + kFrameLeadTicks;
    const uint32_t rise = shifter_.Frame(start, out, length, answer, timing);
    afterFrame_ = true;
    return rise;
  }
  // A frame's answer begins with when its first change was made and its
  // first rise.
  static void PutStamps(uint8_t* answer, uint32_t start, uint32_t rise) {
    PutU32(answer, start);
    PutU32(answer + 4, rise);
  }

  // A run of frames that differ in one byte, counting up, clocked as one
  // stream of bits. At a timing on the timer they go as repeats of one
  // frame. A counted frame cannot count up by itself: the frames are laid
  // out in the parked place (no request is taken in there during a run, and
  // it is free or holds this one, whose frame is copied first) and go in
  // as many counted frames as it and kMostCountedTicks need, each starting
  // where the one before ends.
  uint8_t Run(const uint8_t* p, uint8_t length) {
    const uint8_t fixed = kTimingSize + 2;
    if (length <= fixed) return kErrBadRequest;
    const TickTiming timing = GetTiming(p);
    const uint8_t count = p[kTimingSize], index = p[kTimingSize + 1];
    const uint8_t* frame = p + fixed;
    const uint8_t n = static_cast<uint8_t>(length - fixed);
    if (count == 0 || count > kMaxRunFrames || n > kMaxRunFrame || index >= n ||
        frame[index] + count - 1 > 0xFF || (timing.flags & kCheckAnswer))
      return kErrBadRequest;
    if (!open_) return kErrNotOpen;
    if (!Runnable(timing)) return kErrBadRequest;
    __builtin_memcpy(frame_, frame, n);
    feedInFrame_ = true;
    uint8_t* a = Out();
    uint8_t* answers = a + 8;
    uint32_t start = hw_.Now() + kFrameLeadTicks, rise;
    if (shifter_.Counts(timing))
      rise = RunCounted(start, n, count, index, answers, timing);
    else
      rise = shifter_.Repeat(start, frame_, n, count, index, answers, timing);
    afterFrame_ = true;
    PutStamps(a, start, rise);
    SendLater(kCmdRun | kAnswerBit, sequence_, static_cast<uint8_t>(8 + count));
    return 0;
  }

  // A run's frames (frame_, n bytes) at a counted timing, the first at
  // start (which gets when it was made); returns its first rise.
  uint32_t RunCounted(uint32_t& start, uint8_t n, uint8_t count, uint8_t index, uint8_t* answers,
                      const TickTiming& timing) {
    Flush();
    const uint8_t most = shifter_.MostBytesAt(timing);
    uint8_t chunk = static_cast<uint8_t>((most < kMaxPayload ? most : kMaxPayload) / n);
    if (chunk == 0) chunk = 1;
    uint8_t* const layout = parked_.payload;
    uint32_t rise = 0;
    // The frames clocked last, whose answers are still in the layout.
    uint8_t clocked = 0;
    for (uint8_t done = 0; done < count;) {
      // Laid out with interrupts on (the receiver holds only two bytes), in
      // the pass that takes out the answers of the frames before.
      const uint8_t c = count - done < chunk ? static_cast<uint8_t>(count - done) : chunk;
      const uint8_t value = static_cast<uint8_t>(frame_[index] + done);
      if (n == 3 && index == 1)
        LayOut<3, 1>(layout, 3, index, value, c, answers, clocked);
      else if (n == 4 && index == 2)
        LayOut<4, 2>(layout, 4, index, value, c, answers, clocked);
      else
        LayOut<0, 0>(layout, n, index, value, c, answers, clocked);
      hw_.SendOneQueued();
      const uint8_t bytes = static_cast<uint8_t>(c * n);
      // (Each after the first right where the one before ends.)
      if (done == 0)
        rise = shifter_.Frame(start, layout, bytes, layout, timing);
      else
        shifter_.CountedNext(layout, bytes, timing.low);
      clocked = c;
      done = static_cast<uint8_t>(done + c);
    }
    LayOut<0, 0>(layout, n, index, 0, 0, answers, clocked);
    return rise;
  }

  // Takes the answers of the frames clocked in the layout (the last byte of
  // each of the first clocked) to answers, which moves on, and lays out
  // frames copies of frame_ (n bytes) in their place, the byte at index
  // counting up from value: in one pass, with the frame's bytes in
  // registers for the shapes the chips' reads have (kN bytes, counting at
  // kIndex; 0 for any).
  template <uint8_t kN, uint8_t kIndex>
  void LayOut(uint8_t* to, uint8_t n, uint8_t index, uint8_t value, uint8_t frames,
              uint8_t*& answers, uint8_t clocked) {
    if (kN != 0) n = kN;
    static_assert(kN <= 4 && (kN == 0 || kIndex < kN), "a read's frame shape");
    uint8_t b[4] = {};
    for (uint8_t i = 0; i < kN; ++i) b[i] = frame_[i];
    uint8_t* counting = to + index;
    uint8_t* answer = answers;
#ifdef __AVR__
    // (17 cycles a 3-byte frame, 19 a 4-byte one, 4 fewer once the answers
    // are out, where the compiler's form takes 38: it keeps the layout's
    // pointer where it has no displacement.) Counted from a turn's start,
    // for a 3-byte frame whose answer is taken:
    if (kN == 3 || kN == 4) {
      if (frames != 0) {
        uint8_t t;
        // clang-format off
        asm volatile(
            "1: tst %[clocked]\n\t"    // 1  (1)
            "breq 2f\n\t"              // 1  (2); no answer left: 2 (3)
            "ldd %[t], Z+%[last]\n\t"  // 2  (4)  the frame's last byte is its answer
            "st X+, %[t]\n\t"          // 2  (6)
            "dec %[clocked]\n\t"       // 1  (7)
            "2:\n\t"                   // the frame's bytes, 2 each: (13)
            ".if %[index] == 0\n\t st Z+, %[value]\n\t .else\n\t st Z+, %[b0]\n\t .endif\n\t"
            ".if %[index] == 1\n\t st Z+, %[value]\n\t .else\n\t st Z+, %[b1]\n\t .endif\n\t"
            ".if %[index] == 2\n\t st Z+, %[value]\n\t .else\n\t st Z+, %[b2]\n\t .endif\n\t"
            ".if %[n] == 4\n\t"
            ".if %[index] == 3\n\t st Z+, %[value]\n\t .else\n\t st Z+, %[b3]\n\t .endif\n\t"
            ".endif\n\t"
            "inc %[value]\n\t"         // 1  (14)
            "dec %[frames]\n\t"        // 1  (15)
            "brne 1b\n\t"              // 2  (17) to the next turn; the last 1
            : [t] "=&r"(t), [clocked] "+r"(clocked), [value] "+r"(value), [frames] "+r"(frames),
              [z] "+z"(to), [x] "+x"(answer)
            : [b0] "r"(b[0]), [b1] "r"(b[1]), [b2] "r"(b[2]), [b3] "r"(b[3]), [last] "I"(kN - 1),
              [index] "i"(kIndex), [n] "i"(kN)
            : "memory");
        // clang-format on
      }
      for (; clocked != 0; --clocked, to += n) *answer++ = to[n - 1];
      answers = answer;
      return;
    }
#endif
    for (uint8_t k = frames; k != 0; --k) {
      if (clocked != 0) {
        *answer++ = to[n - 1];
        --clocked;
      }
      if (kN == 0) {
        for (uint8_t i = 0; i < n; ++i) to[i] = frame_[i];
        *counting = value;
        counting += n;
      } else {
        for (uint8_t i = 0; i < kN; ++i) to[i] = i == kIndex ? value : b[i];
      }
      ++value;
      to += n;
    }
    for (; clocked != 0; --clocked, to += n) *answer++ = to[n - 1];
    answers = answer;
  }

  uint8_t Poll(const uint8_t* p, uint8_t length) {
    const uint8_t fixed = kTimingSize + 5;
    if (length <= fixed) return kErrBadRequest;
    if (!open_) return kErrNotOpen;
    const TickTiming timing = GetTiming(p);
    if (!Runnable(timing)) return kErrBadRequest;
    const uint8_t expected = p[kTimingSize];
    const uint32_t limit = GetU32(p + kTimingSize + 1);
    const uint8_t frameLength = static_cast<uint8_t>(length - fixed);
    // A short frame is copied, so that the gaps can take in the next
    // requests (which may reuse the place this one came in). Not in a poll
    // the host traces: taking in can make a frame a little late, and the
    // host expands the trace from the gaps' fixed schedule.
    const bool takeIn = (timing.flags & kLastAnswerOnly) && frameLength <= sizeof frame_;
    const uint8_t* frame = p + fixed;
    if (takeIn) {
      for (uint8_t i = 0; i < frameLength; ++i) frame_[i] = frame[i];
      frame = frame_;
    }
    feedInFrame_ = takeIn || p != decoder_.Payload();
    const uint8_t room = (timing.flags & kLastAnswerOnly)
                             ? 1
                             : static_cast<uint8_t>((kMaxPayload - 11) / frameLength);
    if (room == 0) return kErrBadRequest;
    uint8_t* a = Out();
    uint8_t* slots = a + 11;
    uint32_t start = hw_.Now() + kFrameLeadTicks, rise;
    const uint16_t count =
        PollFrames(start, rise, frame, frameLength, slots, room, timing, expected, limit, takeIn);
    afterFrame_ = true;
    PutStamps(a, start, rise);
    PutU16(a + 8, count);
    const uint8_t stored = count < room ? static_cast<uint8_t>(count) : room;
    a[10] = stored;
    Check(timing, expected, a[11 + stored * frameLength - 1]);
    Send(kCmdPoll | kAnswerBit, sequence_, static_cast<uint8_t>(11 + stored * frameLength));
    return 0;
  }

  // Frames of frame until bit 7 of the last answer byte is expected's, or
  // until one more after the limit (from the first frame's start) passed
  // (with kMatchWhole: until the byte is expected, at most limit frames);
  // returns how many. The first starts at start, which gets when it was
  // made, and rise its first rise. The answers go to room slots of n bytes,
  // the last one filling the final slot over and over.
  uint16_t PollFrames(uint32_t& start, uint32_t& rise, const uint8_t* frame, uint8_t n,
                      uint8_t* slots, uint8_t room, const TickTiming& timing, uint8_t expected,
                      uint32_t limit, bool takeIn) {
    rise = shifter_.Frame(start, frame, n, slots, timing);
    const uint32_t gap =
        PollGapTicks(timing.flags, shifter_.Counts(timing) ? shifter_.LastEnd() - start : 0);
    const uint16_t served = PollGapServedTicks(timing.flags);
    uint16_t count = 1;
    bool last = false;
    const bool whole = (timing.flags & kMatchWhole) != 0;
    for (;;) {
      const uint8_t got = slots[(count <= room ? count - 1 : room - 1) * n + n - 1];
      if (last || (whole ? got == expected : ((got ^ expected) & 0x80) == 0)) break;
      if (whole) {
        if (count >= limit) break;
      } else if (Reached(hw_.Now(), start + limit)) {
        // Past the limit the answer is what one more frame brings.
        last = true;
      }
      if (count == 0xFFFF) break;
      const uint8_t slot =
          count < room ? static_cast<uint8_t>(count) : static_cast<uint8_t>(room - 1);
      uint32_t next = shifter_.LastEnd() + gap;
      // The gap serves the serial port: polls last up to 10 ms, and the host
      // streams the next requests meanwhile into a receiver of two bytes,
      // which are taken in here so that they can run once the poll is done.
      if (takeIn)
        TakeInUntil(next - served);
      else
        hw_.WaitUntil(next - served);
      shifter_.Frame(next, frame, n, slots + slot * n, timing);
      ++count;
    }
    return count;
  }

  // A program's poll after the write frame that ended at written: from
  // when the learned write cycles say (serving the serial port until then),
  // frame after frame until bit 7 of the answer is expected's or the limit
  // (from the write frame's end) has passed, and then once more.
  void PollAfterWrite(uint32_t written, const uint8_t* frame, uint8_t n, uint8_t* answer,
                      const TickTiming& timing, uint8_t expected, uint32_t limit) {
    uint32_t at = written, aim;
    if (cycles_.Begin(timing, limit, aim)) {
      at = written + aim;
      TakeInUntil(at - kProgramLeadTicks);
    }
    bool lastOne = false;
    for (;;) {
      uint32_t start = at;
      shifter_.Frame(start, frame, n, answer, timing);
      const bool over = ((answer[n - 1] ^ expected) & 0x80) == 0;
      cycles_.Saw(start - written, over);
      if (over || lastOne) break;
      if (Reached(hw_.Now(), written + limit)) lastOne = true;
      // The next frame as soon as the board can make it.
      at = shifter_.LastEnd();
    }
    cycles_.End();
  }

  uint8_t Program(const uint8_t* p, uint8_t length) {
    if (length <= kProgramFixed) return kErrBadRequest;
    const TickTiming timing = GetTiming(p);
    const uint8_t mode = p[kTimingSize];
    const uint32_t ticks = GetU32(p + kTimingSize + 1);
    const uint8_t n = p[kTimingSize + 5];
    const uint8_t entry = static_cast<uint8_t>(2 * n + 1);
    if (mode > kProgramPoll || n == 0 || n > kMaxProgramFrame || ticks > kMaxProgramTicks ||
        (timing.flags & kCheckAnswer))
      return kErrBadRequest;
    // The entries counted by subtraction (the board has no divider).
    uint8_t count = 0, rest = static_cast<uint8_t>(length - kProgramFixed);
    for (; rest >= entry; rest = static_cast<uint8_t>(rest - entry)) ++count;
    if (rest != 0) return kErrBadRequest;
    if (!open_) return kErrNotOpen;
    if (!Runnable(timing)) return kErrBadRequest;
    // Run from the parked place, which the waits' taking in leaves alone
    // meanwhile (the decoder's place they reuse; the parked one is free
    // whenever a request runs from the decoder).
    if (p != parked_.payload) {
      MoveDecodedToParked();
      parkedFull_ = false;
    }
    holdParked_ = true;
    feedInFrame_ = true;
    const uint8_t* entries = parked_.payload + kProgramFixed;
    uint8_t answer[kMaxProgramFrame];
    uint8_t done = 0, last = 0xFF;
    uint32_t start = hw_.Now() + kFrameLeadTicks, first = 0;
    for (const uint8_t* e = entries; done < count; e += entry) {
      shifter_.Frame(start, e, n, answer, timing);
      if (done == 0) first = start;
      uint32_t at = shifter_.LastEnd();
      if (mode == kProgramWait) {
        at += ticks;
        WaitTakingRequests(at - kProgramLeadTicks);
        shifter_.Frame(at, e + n, n, answer, timing);
      } else {
        PollAfterWrite(at, e + n, n, answer, timing, e[2 * n], ticks);
      }
      last = answer[n - 1];
      if (last != e[2 * n]) {
        held_ = true;
        break;
      }
      ++done;
      start = shifter_.LastEnd();
    }
    holdParked_ = false;
    afterFrame_ = true;
    uint8_t* a = Out();
    PutU32(a, first);
    a[4] = done;
    a[5] = last;
    SendLater(kCmdProgram | kAnswerBit, sequence_, 6);
    return 0;
  }

  Hw& hw_;
  FrameShifter<Hw> shifter_;
  MessageDecoder decoder_;
  bool open_ = false;
  bool afterFrame_ = false;  // the last request ran a frame
  bool pending_ = false;     // the decoder holds a request taken in during a wait
  // One more request taken in during a wait, before the decoder's.
  // Its payload's place and the decoder's trade places when it is parked.
  struct Parked {
    uint8_t command;
    uint8_t sequence;
    uint8_t length;
    uint8_t* payload;
  };
  uint8_t parkedPlace_[kMaxPayload];
  Parked parked_ = {0, 0, 0, parkedPlace_};
  bool parkedFull_ = false;
  bool holdParked_ = false;  // a program runs from the parked place
  // The request running lets its frames' waits feed the decoder; an answer
  // for a damaged message they took in, to be sent after it.
  bool feedInFrame_ = false;
  uint8_t deferredError_ = 0, deferredSequence_ = 0;
  uint8_t command_ = 0, sequence_ = 0;  // the request being run
  bool held_ = false;                   // a check failed: requests are refused until a resume
  uint8_t expected_ = 0;
  // The receive ring: the window less its one free byte.
  static const uint16_t kRingMask = kReceiveBytes - 1;
  uint8_t ring_[kReceiveBytes];
  volatile uint16_t head_ = 0;
  volatile uint16_t tail_ = 0;
  volatile bool overflow_ = false;
  // Ticks one byte takes to go out, with room to spare (10 bits at the
  // link's baud rate are 160).
  static const uint16_t kSendTicksPerByte = 240;
  uint8_t outboxes_[2][kMaxMessage];
  uint8_t* outbox_ = outboxes_[0];
  // The answer being finished: its bytes, how many, the next to hand over
  // and the CRC so far.
  uint8_t* finishing_ = nullptr;
  uint8_t finishLength_ = 0, finishAt_ = 0;
  uint16_t finishCrc_ = 0;
  // The most a byte's handling and the parking of a request take (with
  // room to spare), for taking requests in during a poll's gaps.
  static const uint16_t kTakeByteTicks = 150;
  // A poll's or a run's frame, kept apart from the request's place, which
  // the taking in during the frames may reuse.
  uint8_t frame_[8];
  // What the polls after a program's writes learned of the write cycles.
  WriteCycleLearner cycles_;
  // A program's read after a wait: its frame is made ready this long
  // before it starts.
  static const uint16_t kProgramLeadTicks = 1024;
};

static_assert((kReceiveBytes & (kReceiveBytes - 1)) == 0, "the ring wraps on a mask");
static_assert(kWindow * kWindowUnit == kReceiveBytes, "the window is the ring");
static_assert(kReceiveBytes - kWindowUnit >= 3 * kMaxMessage, "the ring holds several messages");

}  // namespace bridge
}  // namespace torvane
