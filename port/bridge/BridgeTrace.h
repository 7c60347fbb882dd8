// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "firmware/BridgeProtocol.h"
#include "firmware/CountedTiming.h"

namespace torvane {

// Turns the board's stamps back into the trace lines the parallel port would
// have shown (see TracingPort): every write of the data register 378 (bit 7
// set, MOSI bit 0, RST bit 1, SCK bit 2) and every read of the status
// register 379 (MISO in bit 5), at the board's times. The board runs each
// frame on a fixed schedule from its first stamps, which this mirrors
// step by step.
class BridgeTrace {
 public:
  using Sink = std::function<void(std::string_view line)>;

  void SetSink(Sink sink) { sink_ = std::move(sink); }
  bool Tracing() const { return static_cast<bool>(sink_); }

  void Opened(std::uint32_t stamp);
  void Closed(std::uint32_t stamp);
  void Lines(std::uint32_t stamp, std::uint8_t lines);
  void Line(std::uint32_t stamp, std::uint8_t mask, bool high);
  void Exchanged(std::uint32_t start, std::uint32_t rise, std::span<const std::uint8_t> frame,
                 std::span<const std::uint8_t> answer, const bridge::TickTiming& timing);
  // A poll: count frames; answers holds stored frames' answers, the last one
  // the last frame's.
  void Polled(std::uint32_t start, std::uint32_t rise, unsigned count, unsigned stored,
              std::span<const std::uint8_t> frame, std::span<const std::uint8_t> answers,
              const bridge::TickTiming& timing);

 private:
  std::int64_t Extend(std::uint32_t stamp);
  void Emit(std::int64_t tick, bool write, std::uint16_t port, std::uint8_t value);
  void WriteLines(std::int64_t tick, std::uint8_t lines);
  // One frame from its first MOSI change; rise is the first rise if known.
  void Frame(std::int64_t start, std::int64_t rise, std::span<const std::uint8_t> frame,
             std::span<const std::uint8_t> answer, const bridge::TickTiming& timing);
  // A short timing's frame: each phase as long as the board's counted code.
  void CountedFrame(std::int64_t start, std::span<const std::uint8_t> frame,
                    std::span<const std::uint8_t> answer, const bridge::CountedTiming& c);
  // When the board makes a frame's first change that it was asked to make
  // at next (a counted frame waits for the last fall's phases).
  std::int64_t FirstChange(std::int64_t next, const bridge::TickTiming& timing) const;

  Sink sink_;
  bool started_ = false;
  std::uint32_t last32_ = 0;
  std::int64_t last_ = 0;
  std::int64_t origin_ = 0;
  std::uint8_t lines_ = 0;
  bool haveFall_ = false;
  std::int64_t lastFall_ = 0;
  std::int64_t lastEnd_ = 0;
};

}  // namespace torvane
