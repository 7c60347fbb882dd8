// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <stdint.h>

#include "firmware/BridgeProtocol.h"
#include "firmware/CountedTiming.h"

namespace torvane {
namespace bridge {

// Deadlines compared across the timer's wrap.
inline bool Reached(uint32_t now, uint32_t deadline) {
  return static_cast<int32_t>(now - deadline) >= 0;
}
inline uint32_t LaterOf(uint32_t a, uint32_t b) {
  return Reached(a, b) ? a : b;
}

// Clocks frames over the programming lines, most significant bit first, on
// the board's timer. Hw gives the pins and the timer:
//   uint32_t Now();                    ticks of 62.5 ns
//   uint16_t WriteAt(uint16_t t, uint8_t lines);
//   uint16_t ReadWriteAt(uint16_t t, uint8_t lines, bool& miso);
//   uint16_t WriteReadAt(uint16_t t, uint8_t lines, bool& miso);
//       wait for t (the timer's low 16 bits, at most a few ms away), then
//       change the lines (kLine* bits), or read MISO and change them, or
//       change them and read MISO, at once; return t, or the time seen if t
//       was reached more than the timer loop's period late
//   uint16_t WriteFirstAt(uint16_t t, uint8_t lines);
//       WriteAt for a frame's first change, returning the time seen if t
//       was reached late at all
//   uint32_t WaitUntil(uint32_t t);    a wait on the whole count
//   void CountTimerWrap();             keeps the timer's count across its
//                                      wrap; called at least once a byte
//   void BeginExact(); void EndExact(); interrupts off and on again (a frame
//                                      turns them off for its changes and on
//                                      again after its last)
//   uint16_t ShiftCounted(uint16_t t, uint8_t* bytes, uint8_t length,
//                         const CountedTiming& c, uint8_t lines);
//       a cycle-counted frame from the lines (kLine*, SCK low) whose first
//       MOSI change is made at t (or the ticks it returns later); bytes go
//       out and their answers come back in their place (ShiftCountedOnTimer does it
//       for a host whose timer is exact)
// Each change is scheduled from the previous one's deadline, so a frame's
// changes fall on a fixed schedule that the host expands from the first
// stamps (it mirrors this arithmetic exactly); a change that came late moves
// the rest of the schedule, so no phase is ever short. Within a frame the
// arithmetic is on 16 bits, which the board does in a few cycles: a phase is
// at most kMaxPhaseTicks, so a byte fits in one turn of the timer.
template <class Hw>
class FrameShifter {
 public:
  explicit FrameShifter(Hw& hw) : hw_(hw) {}

  uint8_t Lines() const { return lines_; }

  // A line change outside a frame, after WaitForLastFrameEnd and with
  // interrupts off; returns its stamp. It is made on the timer as a frame's
  // first change is, kLineLeadTicks from now, so that its stamp is when it
  // came to the tick, at the same cycles from the change as a frame's.
  uint32_t Set(uint8_t lines) {
    const bool fell = (lines_ & kLineSck) && !(lines_ & kLineSck & lines);
    lines_ = lines;
    const uint32_t at = hw_.Now() + kLineLeadTicks;
    const uint16_t made = hw_.WriteFirstAt(static_cast<uint16_t>(at), lines);
    const uint32_t t = at + static_cast<uint16_t>(made - static_cast<uint16_t>(at));
    if (fell) NoteFall(t);
    return t;
  }
  // More than the board's code takes from the timer's reading to the wait
  // for the change.
  static const uint16_t kLineLeadTicks = 64;

  // Waits for the end of the last frame's final phase, which a frame leaves
  // to the board's work after it (its answer, the next request). With
  // interrupts on: the wait serves nothing else.
  void WaitForLastFrameEnd() {
    if (haveFall_ && Pending(hw_.Now())) hw_.WaitUntil(lastEnd_);
  }

  // Forgets the last SCK fall (the lines were released or just taken).
  void Reset(uint8_t lines) {
    lines_ = lines;
    haveFall_ = false;
  }

  // One frame whose first MOSI change is made at start, or as soon after as
  // the timer allows: start then receives the time it was made. Returns the
  // first SCK rise's deadline, with interrupts on; the answer bytes go to
  // answer.
#ifdef __AVR__
  // Its work before the first change and after the last comes between two
  // frames, where the chip waits for it: it is compiled for speed.
  __attribute__((optimize("O2")))
#endif
  uint32_t
  Frame(uint32_t& start, const uint8_t* out, uint8_t length, uint8_t* answer,
        const TickTiming& timing) {
    return Frames(start, out, length, 1, kNoCountUp, answer, timing);
  }

  // At a timing that is not counted, also frames copies of a frame clocked
  // as one, whose byte countUp goes up by one from each to the next (the
  // first has out's); answer then gets the last byte of each. Nothing comes
  // between them, so the chip sees one stream of bits.
#ifdef __AVR__
  __attribute__((optimize("O2")))
#endif
  uint32_t
  Repeat(uint32_t& start, const uint8_t* out, uint8_t length, uint8_t frames, uint8_t countUp,
         uint8_t* answer, const TickTiming& timing) {
    return Frames(start, out, length, frames, countUp, answer, timing);
  }

 private:
  static const uint8_t kNoCountUp = 0xFF;  // past any frame's last byte

  __attribute__((always_inline)) uint32_t Frames(uint32_t& start, const uint8_t* out,
                                                 uint8_t length, uint8_t frames, uint8_t countUp,
                                                 uint8_t* answer, const TickTiming& timing) {
    // The work before the first change is done with interrupts allowed, so
    // that the serial port is served meanwhile (its receiver holds two
    // bytes); an interrupt can only make the first change later, and its
    // time is what the board reports.
    hw_.EndExact();
    // No change before the last frame's final phase is over.
    if (haveFall_ && Pending(start)) start = lastEnd_;
    WorkOutCountedTiming(timing);
    if (counted_.fits && length > 0)
      return CountedFrame(start, out, length, answer, timing.low, counted_);
    const uint16_t setup = timing.setup, high = timing.high, low = timing.low,
                   afterFall = timing.afterFall;
    const bool early = (timing.flags & kSampleEarly) != 0;
    uint8_t lines = lines_;
    // A fall that long ago cannot delay the first rise.
    bool haveFall = haveFall_ && static_cast<int32_t>(start - lastFall_) <= 0x4000;
    uint16_t lastFall = static_cast<uint16_t>(lastFall_);
    // Within the frame each MOSI change comes afterFall after a fall, so
    // the low phase holds a rise back only by this fixed set-up, which
    // spares the bits after the first the comparison with the last fall.
    const uint16_t setupInFrame = low > static_cast<uint16_t>(afterFall + setup)
                                      ? static_cast<uint16_t>(low - afterFall)
                                      : setup;
    // From here on interrupts are off, so a first change this far ahead is
    // made on time (one the work before had already made late would take
    // its time from the phase after it). The serial port is looked at only
    // while the first change is far, so the code up to it is kept short.
    hw_.BeginExact();
    const uint32_t soonest = hw_.Now() + kFrameLeadTicks;
    if (!Reached(start, soonest)) start = soonest;
    const uint16_t start16 = static_cast<uint16_t>(start);
    uint16_t next = start16;  // the next MOSI change's deadline
    uint16_t began = start16, firstRise = start16, byteStart = start16;
    uint32_t elapsed = 0;  // from start16 to byteStart
    uint8_t in = 0;
    bool firstBit = true;
    // Where the byte being clocked is answered: one frame's bytes each in
    // their place, repeated frames' bytes in their frame's.
    const uint8_t slotStep = frames == 1 ? 1 : 0;
    uint8_t* slot = answer;
    uint8_t* lastSlot = answer;
    for (uint8_t f = 0, i = 0; length > 0;) {
      uint8_t byte = out[i];
      if (i == countUp) byte = static_cast<uint8_t>(byte + f);
      for (uint8_t bit = 0; bit < 8; ++bit) {
        uint8_t v = (byte & 0x80) ? static_cast<uint8_t>(lines | kLineMosi)
                                  : static_cast<uint8_t>(lines & ~kLineMosi);
        byte = static_cast<uint8_t>(byte << 1);
        // (The first change may come a little late after the frame's
        // preparation: the first rise then waits for its set-up from it.)
        const uint16_t mosiSet = firstBit ? hw_.WriteFirstAt(next, v) : hw_.WriteAt(next, v);
        lines = v;
        uint16_t rise;
        if (firstBit) {
          rise = static_cast<uint16_t>(mosiSet + setup);
          if (haveFall) {
            const uint16_t lowEnd = static_cast<uint16_t>(lastFall + low);
            if (static_cast<int16_t>(lowEnd - rise) > 0) rise = lowEnd;
          }
          firstBit = false;
        } else {
          rise = static_cast<uint16_t>(mosiSet + setupInFrame);
        }
        // MISO is read right after the rise, or right before the fall.
        bool miso = false;
        v = static_cast<uint8_t>(lines | kLineSck);
        uint16_t t = early ? hw_.WriteReadAt(rise, v, miso) : hw_.WriteAt(rise, v);
        lines = v;
        // The high phase has the time for what happens once a byte (in
        // still holds the byte before, as the bit read now goes in after
        // the fall).
        if (bit == 0) {
          if (slot == answer && i == 0) {
            began = mosiSet;
            firstRise = rise;
          } else {
            *lastSlot = in;
          }
          elapsed += static_cast<uint16_t>(mosiSet - byteStart);
          byteStart = mosiSet;
          hw_.CountTimerWrap();
        }
        v = static_cast<uint8_t>(lines & ~kLineSck);
        const uint16_t fall = static_cast<uint16_t>(t + high);
        t = early ? hw_.WriteAt(fall, v) : hw_.ReadWriteAt(fall, v, miso);
        in = static_cast<uint8_t>((in << 1) | (miso ? 1 : 0));
        lines = v;
        lastFall = t;
        haveFall = true;
        next = static_cast<uint16_t>(t + afterFall);
      }
      lastSlot = slot;
      slot += slotStep;
      if (++i == length) {
        if (++f == frames) break;
        i = 0;
        slot += 1 - slotStep;
      }
    }
    // Nothing after the last change needs exact cycles, and the receiver
    // holds two bytes: interrupts on again at once, as after a counted frame.
    hw_.EndExact();
    if (length > 0) *lastSlot = in;
    // The final phase makes no change: the board goes on meanwhile.
    const uint16_t end = next;
    elapsed += static_cast<uint16_t>(end - byteStart);
    lines_ = lines;
    haveFall_ = haveFall;
    lastEnd_ = start + elapsed;
    lastFall_ = lastEnd_ - static_cast<uint16_t>(end - lastFall);
    const uint32_t rise = start + static_cast<uint16_t>(firstRise - start16);
    start += static_cast<uint16_t>(began - start16);
    return rise;
  }

 public:
  // The most bytes one frame at timing may hold: a counted frame's
  // serial input is kept in a buffer of its own.
  uint8_t MostBytesAt(const TickTiming& timing) {
    WorkOutCountedTiming(timing);
    return mostCountedBytes_;
  }

  // The next counted frame right after the last, at its timing (clocked in
  // place): what Frame looks at first is known, so it is not looked at.
  uint32_t CountedNext(uint8_t* bytes, uint8_t length, uint16_t low) {
    uint32_t start = lastEnd_;
    return CountedFrame(start, bytes, length, bytes, low, counted_);
  }

  // Whether frames at timing run cycle-counted.
  bool Counts(const TickTiming& timing) {
    WorkOutCountedTiming(timing);
    return counted_.fits;
  }

  // When the last frame's final wait ended.
  uint32_t LastEnd() const {
    return lastEnd_;
  }

 private:
  // The first rise waits for the low phase since the last fall, so the
  // first change waits for it less the set-up.
  uint32_t CountedFrame(uint32_t& start, const uint8_t* out, uint8_t length, uint8_t* answer,
                        uint16_t low, const CountedTiming& c) {
    uint32_t first = start;
    if (haveFall_ && static_cast<int32_t>(start - lastFall_) <= 0x4000) {
      const uint32_t lowEnd = lastFall_ + low - c.setup;
      const uint32_t fallEnd = lastFall_ + c.afterFall;
      first = LaterOf(LaterOf(first, lowEnd), fallEnd);
    }
    // (The frame may be clocked in place: its last bit is taken first.)
    const uint8_t last = out[length - 1];
    if (answer != out) __builtin_memcpy(answer, out, length);
    hw_.BeginExact();
    first += hw_.ShiftCounted(static_cast<uint16_t>(first), answer, length, c,
                              static_cast<uint8_t>(lines_ & ~kLineSck));
    hw_.EndExact();
    lines_ = (last & 1) ? static_cast<uint8_t>((lines_ | kLineMosi) & ~kLineSck)
                        : static_cast<uint8_t>(lines_ & ~(kLineMosi | kLineSck));
    start = first;
    if (length != countedLength_) {
      countedLength_ = length;
      countedTicks_ = CountedFrameTicks(c, length);
    }
    lastEnd_ = first + countedTicks_;
    lastFall_ = lastEnd_ - c.afterFall;
    haveFall_ = true;
    return first + c.setup;
  }

  // The counted timing of timing into counted_, unless it is already there
  // (a job's frames keep one timing).
  void WorkOutCountedTiming(const TickTiming& timing) {
    if (SameTiming(timing, countedFor_)) return;
    counted_ = CountTiming(timing);
    countedFor_ = timing;
    // (A division, made once a timing.)
    mostCountedBytes_ = MostCountedBytes(counted_);
    countedLength_ = 0;
  }

  // The counted timing depends on the phases and on when MISO is read, not
  // on a request's other flags (a check, a poll's short answer), which
  // change from one request to the next of a job.
  static bool SameTiming(const TickTiming& a, const TickTiming& b) {
    return a.setup == b.setup && a.high == b.high && a.low == b.low && a.afterFall == b.afterFall &&
           ((a.flags ^ b.flags) & kSampleEarly) == 0;
  }

  // Whether t comes before the last frame's end (which is at most a few
  // ms ahead of any time the board asks about).
  bool Pending(uint32_t t) const {
    const int32_t ahead = static_cast<int32_t>(lastEnd_ - t);
    return ahead > 0 && ahead < 0x4000;
  }

  void NoteFall(uint32_t t) {
    lastFall_ = t;
    haveFall_ = true;
  }

  Hw& hw_;
  uint8_t lines_ = 0;
  bool haveFall_ = false;
  uint32_t lastFall_ = 0;
  uint32_t lastEnd_ = 0;
  // The counted timing of the last frame's timing, which a job keeps.
  TickTiming countedFor_ = {0, 0, 0, 0, 0};
  CountedTiming counted_ = CountTiming(countedFor_);
  uint8_t mostCountedBytes_ = MostCountedBytes(counted_);
  // A counted frame's ticks for the last length (a multiplication).
  uint8_t countedLength_ = 0;
  uint32_t countedTicks_ = 0;
};

// A counted frame made of timed changes, for a host whose WriteAt is on time
// to the tick: the same schedule as the board's cycle-counted code.
template <class Hw>
uint16_t ShiftCountedOnTimer(Hw& hw, uint16_t t, uint8_t* bytes, uint8_t length,
                             const CountedTiming& c, uint8_t lines) {
  const uint16_t asked = t;
  uint16_t first = t;
  for (uint8_t i = 0; i < length; ++i) {
    uint8_t in = 0;
    for (uint8_t bit = 0; bit < 8; ++bit) {
      lines = (bytes[i] & (0x80 >> bit)) ? static_cast<uint8_t>(lines | kLineMosi)
                                         : static_cast<uint8_t>(lines & ~kLineMosi);
      const uint16_t mosi = hw.WriteAt(t, lines);
      if (i == 0 && bit == 0) first = mosi;
      bool miso = false;
      const uint16_t rise = static_cast<uint16_t>(mosi + c.setup);
      hw.WriteReadAt(rise, static_cast<uint8_t>(lines | kLineSck), miso);
      const uint16_t fall = static_cast<uint16_t>(rise + c.high);
      hw.WriteAt(fall, lines);
      in = static_cast<uint8_t>((in << 1) | (miso ? 1 : 0));
      t = static_cast<uint16_t>(fall + c.afterFall + (bit == 7 ? kCountedByteEndTicks : 0));
    }
    bytes[i] = in;
  }
  hw.CountTimerWrap();
  return static_cast<uint16_t>(first - asked);
}

}  // namespace bridge
}  // namespace torvane
