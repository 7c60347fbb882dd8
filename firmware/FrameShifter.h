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
//   uint32_t WaitUntil(uint32_t t);    returns the time seen, never before t
//   void Write(uint8_t lines);         kLine* bits
//   bool Miso();
// Each phase is counted from the time seen just before the line change that
// began it, so every phase lasts at least its ticks whatever the code in
// between costs. The host expands the same schedule from the stamps the
// board reports, so it mirrors this arithmetic exactly.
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
    uint32_t t = hw_.WaitUntil(start);
    uint32_t firstRise = 0;
    const bool early = (timing.flags & kSampleEarly) != 0;
    for (uint8_t i = 0; i < length; ++i) {
      uint8_t byte = out[i];
      uint8_t in = 0;
      for (uint8_t bit = 0; bit < 8; ++bit) {
        lines_ = (byte & 0x80) ? static_cast<uint8_t>(lines_ | kLineMosi)
                               : static_cast<uint8_t>(lines_ & ~kLineMosi);
        byte = static_cast<uint8_t>(byte << 1);
        hw_.Write(lines_);
        uint32_t rise = t + timing.setup;
        if (haveFall_) rise = Later(rise, lastFall_ + timing.low);
        if (i == 0 && bit == 0) firstRise = rise;
        t = hw_.WaitUntil(rise);
        lines_ = static_cast<uint8_t>(lines_ | kLineSck);
        hw_.Write(lines_);
        in = static_cast<uint8_t>(in << 1);
        if (early && hw_.Miso()) in |= 1;
        t = hw_.WaitUntil(t + timing.high);
        if (!early && hw_.Miso()) in |= 1;
        lines_ = static_cast<uint8_t>(lines_ & ~kLineSck);
        hw_.Write(lines_);
        NoteFall(t);
        t = hw_.WaitUntil(t + timing.afterFall);
      }
      answer[i] = in;
    }
    lastEnd_ = t;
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
