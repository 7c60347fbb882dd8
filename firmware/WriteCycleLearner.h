// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <stdint.h>

#include "firmware/BridgeProtocol.h"

namespace torvane {
namespace bridge {

// When a chip's write cycles end, learned from the polls after its writes,
// in ticks from the write frame's end: the latest start of a poll frame
// that still saw the cycle running (lo) and the earliest that saw it over
// (hi). A poll begins halfway between them (the board serves the serial
// port until then) and polls frame after frame from there, which narrows
// the two; once they are close it begins at hi, which sees the cycle over
// at once while the cycles stay as they were. A cycle longer than hi is
// polled on to its end and moves hi; shorter ones are looked for now and
// then (and at once after a longer one) by taking lo down from hi and
// narrowing again, further each time nothing was found running. Until the
// first cycle, and when the timing changes, a poll begins at the write.
class WriteCycleLearner {
 public:
  // Forgets all (the lines were taken again: another chip may be there).
  void Forget() { learned_ = false; }

  // Begins a cell's poll at timing: true with where its first frame should
  // start (at most limit), false if it starts at once.
  bool Begin(const TickTiming& timing, uint32_t limit, uint32_t& aim) {
    if (!SameTiming(timing)) {
      learned_ = false;
      learnedFor_ = timing;
    }
    learnedAtBegin_ = learned_;
    hiAtBegin_ = hi_;
    if (!learned_) return false;
    if (!probing_ && hi_ - lo_ <= kLearnedTicks && untilProbe_-- == 0) {
      probing_ = true;
      lo_ = hi_ > probeDepth_ ? hi_ - probeDepth_ : 0;
      probeLo_ = lo_;
    }
    const uint32_t width = hi_ - lo_;
    aim = width > kLearnedTicks ? lo_ + (width >> 1) : hi_;
    if (aim > limit) aim = limit;
    return true;
  }

  // A poll frame that began x after the write frame's end saw the cycle
  // running, or over.
  void Saw(uint32_t x, bool over) {
    if (!over)
      lo_ = x;
    else if (!learnedAtBegin_ || x < hi_ || lo_ >= hi_)
      hi_ = x;
  }

  // Ends the cell's poll (with the cycle over or the limit passed).
  void End() {
    if (!learnedAtBegin_) {
      learned_ = true;
      probing_ = false;
      probeDepth_ = kFirstProbeTicks;
      untilProbe_ = kProbeEvery;
    } else if (probing_ && hi_ - lo_ <= kLearnedTicks) {
      // Nothing seen running down to where the look began: look further.
      probing_ = false;
      const bool deeper = lo_ <= probeLo_ + kLearnedTicks && probeDepth_ < 0x8000;
      probeDepth_ = deeper ? probeDepth_ * 2 : kFirstProbeTicks;
      untilProbe_ = deeper ? 0 : kProbeEvery;
    } else if (!probing_ && hi_ > hiAtBegin_ + kLearnedTicks) {
      // A longer cycle: the next ones may be as before.
      probeDepth_ = hi_ - hiAtBegin_;
      untilProbe_ = 0;
    }
  }

 private:
  bool SameTiming(const TickTiming& t) const {
    return t.setup == learnedFor_.setup && t.high == learnedFor_.high && t.low == learnedFor_.low &&
           t.afterFall == learnedFor_.afterFall && t.flags == learnedFor_.flags;
  }

  // Close enough: a poll then comes at most this late after a cycle's end.
  static const uint16_t kLearnedTicks = 32;
  // Shorter cycles are looked for every so many cells, first this far down.
  static const uint8_t kProbeEvery = 64;
  static const uint16_t kFirstProbeTicks = 1024;

  bool learned_ = false;
  TickTiming learnedFor_ = {0, 0, 0, 0, 0};
  uint32_t lo_ = 0, hi_ = 0;
  bool probing_ = false;
  uint32_t probeLo_ = 0, probeDepth_ = 0;
  uint8_t untilProbe_ = 0;
  // The cell's poll under way.
  bool learnedAtBegin_ = false;
  uint32_t hiAtBegin_ = 0;
};

}  // namespace bridge
}  // namespace torvane
