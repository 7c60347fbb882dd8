#pragma once

#include <stdint.h>

#include "firmware/BridgeProtocol.h"

namespace torvane {
namespace bridge {

// Deadlines compared across the timer's wrap.
inline bool Reached(uint32_t now, uint32_t deadline) {
  return static_cast<int32_t>(now - deadline) >= 0;
}
inline uint32_t Later(uint32_t a, uint32_t b) {
  return Reached(a, b) ? a : b;
}

// Clocks frames over the programming lines, most significant bit first, on
// the board's timer. Hw gives the pins and the timer:
//   uint32_t Now();                    ticks of 62.5 ns
//   uint32_t WriteAt(uint32_t t, uint8_t lines);
//   uint32_t ReadAt(uint32_t t, bool& miso);
//       wait for t (at most a few ms away), then change the lines (kLine*
//       bits) or read MISO at once; return t, or the time seen if t was
//       reached more than the timer loop's period late
//   uint32_t WaitNear(uint32_t t);     the same without a change
//   bool Miso();                       MISO now
//   void Keep();                       keeps the timer's count across its
//                                      wrap; called at least once a byte
// Each change is scheduled from the previous one's deadline, so a frame's
// changes fall on a fixed schedule that the host expands from the first
// stamps (it mirrors this arithmetic exactly); a change that came late moves
// the rest of the schedule, so no phase is ever short.
template <class Hw>
class FrameShifter {
 public:
  explicit FrameShifter(Hw& hw) : hw_(hw) {}

  uint8_t Lines() const { return lines_; }

  // A line change outside a frame; returns its stamp.
  uint32_t Set(uint8_t lines) {
    const uint32_t t = hw_.Now();
    const bool fell = (lines_ & kLineSck) && !(lines_ & kLineSck & lines);
    lines_ = lines;
    hw_.Write(lines);
    if (fell) NoteFall(t);
    return t;
  }

  // Forgets the last SCK fall (the lines were released or just taken).
  void Reset(uint8_t lines) {
    lines_ = lines;
    haveFall_ = false;
  }

  // One frame whose first MOSI change is made at start (or as soon after
  // as the timer allows). Returns the first SCK rise's deadline; the
  // answer bytes go to answer.
  uint32_t Frame(uint32_t start, const uint8_t* out, uint8_t length, uint8_t* answer,
                 const TickTiming& timing) {
    uint32_t next = start;  // the next MOSI change's deadline
    uint32_t firstRise = 0;
    const bool early = (timing.flags & kSampleEarly) != 0;
    for (uint8_t i = 0; i < length; ++i) {
      uint8_t byte = out[i];
      uint8_t in = 0;
      for (uint8_t bit = 0; bit < 8; ++bit) {
        uint8_t v = (byte & 0x80) ? static_cast<uint8_t>(lines_ | kLineMosi)
                                  : static_cast<uint8_t>(lines_ & ~kLineMosi);
        byte = static_cast<uint8_t>(byte << 1);
        uint32_t t = hw_.WriteAt(next, v);
        lines_ = v;
        uint32_t rise = t + timing.setup;
        if (haveFall_) rise = Later(rise, lastFall_ + timing.low);
        if (i == 0 && bit == 0) firstRise = rise;
        if (bit == 0) hw_.Keep();
        v = static_cast<uint8_t>(lines_ | kLineSck);
        t = hw_.WriteAt(rise, v);
        lines_ = v;
        bool miso = false;
        if (early) {
          miso = hw_.Miso();
          t += timing.high;
        } else {
          t = hw_.ReadAt(t + timing.high, miso) + kSampleGapTicks;
        }
        in = static_cast<uint8_t>((in << 1) | (miso ? 1 : 0));
        v = static_cast<uint8_t>(lines_ & ~kLineSck);
        t = hw_.WriteAt(t, v);
        lines_ = v;
        NoteFall(t);
        next = t + timing.afterFall;
      }
      answer[i] = in;
    }
    lastEnd_ = hw_.WaitNear(next);
    return firstRise;
  }

  // When the last frame's final wait ended.
  uint32_t LastEnd() const { return lastEnd_; }

 private:
  void NoteFall(uint32_t t) {
    lastFall_ = t;
    haveFall_ = true;
  }

  Hw& hw_;
  uint8_t lines_ = 0;
  bool haveFall_ = false;
  uint32_t lastFall_ = 0;
  uint32_t lastEnd_ = 0;
};

}  // namespace bridge
}  // namespace torvane
