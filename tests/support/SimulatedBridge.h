// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "clock/VirtualClock.h"
#include "firmware/BridgeBoard.h"
#include "firmware/OnTimeWrites.h"
#include "sim/SimulatedChip.h"

namespace torvane::testing {

// The bridge board's hardware layer for the host-built firmware: its pins
// are the simulated chip's, its timer the virtual clock (62.5 ns a tick from
// the moment it was made), its serial output a buffer.
class SimulatedBridgeHardware : public bridge::OnTimeWrites<SimulatedBridgeHardware> {
 public:
  SimulatedBridgeHardware(SimulatedChip& chip, VirtualClock& clock)
      : chip_(chip), clock_(clock), originNs_(clock.NowNs()) {}

  std::uint32_t Now() { return static_cast<std::uint32_t>((clock_.NowNs() - originNs_) * 2 / 125); }
  std::uint32_t WaitUntil(std::uint32_t deadline) {
    const std::uint32_t now = Now();
    if (bridge::Reached(now, deadline)) return now;
    const std::int64_t ticks = static_cast<std::int32_t>(deadline - now);
    const std::int64_t targetNs =
        originNs_ + (static_cast<std::int64_t>(now + ticks) * 125 + 1) / 2;
    if (targetNs > clock_.NowNs()) clock_.WaitNs(targetNs - clock_.NowNs());
    return Now();
  }
  void Write(std::uint8_t lines) {
    lines_ = lines;
    ++writes_;
    if (driven_) Apply(true);
  }
  bool Miso() {
    const bool miso = chip_.SampleMiso();
    if (pins_) pins_->push_back({Now(), false, miso ? std::uint8_t{1} : std::uint8_t{0}});
    return miso;
  }
  void Drive(bool on) {
    driven_ = on;
    Apply(on);
  }
  void Send(const std::uint8_t* p, std::uint16_t n) { sent_.insert(sent_.end(), p, p + n); }
  bool Put(std::uint8_t byte) {
    sent_.push_back(byte);
    return true;
  }
  void SendOneQueued() {}
  void BeginExact() {}
  void EndExact() {}
  // A counted frame, timed: the longest one the board clocked.
  std::uint16_t ShiftCounted(std::uint16_t t, std::uint8_t* bytes, std::uint8_t length,
                             const bridge::CountedTiming& c, std::uint8_t lines) {
    const std::uint32_t before = Now();
    const std::uint16_t late = bridge::ShiftCountedOnTimer(*this, t, bytes, length, c, lines);
    longestCounted_ = std::max(longestCounted_, Now() - before);
    return late;
  }
  std::uint32_t LongestCountedTicks() const { return longestCounted_; }

  // What the board has sent since the last call.
  std::vector<std::uint8_t> TakeSent() { return std::exchange(sent_, {}); }
  bool Driven() const { return driven_; }
  std::uint64_t Writes() const { return writes_; }

  // Every line change made while the lines are driven and every MISO
  // sample, with the tick it happened at.
  struct PinEvent {
    std::uint32_t tick;
    bool write;
    std::uint8_t value;  // the lines, or the level sampled
  };
  void RecordPins(std::vector<PinEvent>* events) { pins_ = events; }

 private:
  void Apply(bool record) {
    const std::uint8_t l = driven_ ? lines_ : 0;
    if (record && pins_) pins_->push_back({Now(), true, l});
    chip_.DriveLines((l & bridge::kLineMosi) != 0, (l & bridge::kLineSck) != 0,
                     (l & bridge::kLineRst) != 0);
  }

  SimulatedChip& chip_;
  VirtualClock& clock_;
  std::int64_t originNs_;
  std::uint8_t lines_ = 0;
  bool driven_ = false;
  std::uint64_t writes_ = 0;
  std::vector<std::uint8_t> sent_;
  std::vector<PinEvent>* pins_ = nullptr;
  std::uint32_t longestCounted_ = 0;
};

// The host-built board with the simulated chip on its pins, on virtual time.
struct SimulatedBridge {
  VirtualClock clock;
  SimulatedChip chip{clock};
  SimulatedBridgeHardware hardware{chip, clock};
  bridge::BridgeBoard<SimulatedBridgeHardware> board{hardware};

  // Bytes in as the serial port would bring them: each message runs as soon
  // as its last byte is in.
  void Receive(const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      board.Receive(p[i]);
      board.Service();
    }
  }
};

}  // namespace torvane::testing
