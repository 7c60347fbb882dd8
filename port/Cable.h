// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <span>
#include <string>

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
};

}  // namespace torvane
