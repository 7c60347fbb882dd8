// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>

#include "core/Clock.h"
#include "port/Cable.h"
#include "port/LinePlan.h"
#include "port/LinePort.h"

namespace torvane {

// The cable driven bit by bit from the host: one shifter over a line-level
// port, every wait on the clock. Which lines each bit changes is the line
// plan's; when, this cable's: each phase is timed from the moment the line
// change that began it returned, so the port's own access time counts
// towards it. The operations it is handed run as their frames.
class HostCable final : public Cable {
 public:
  HostCable(LinePort& lines, Clock& clock) : lines_(lines), clock_(clock) {}

  bool Open(const CableSession& session, std::string& error) override;
  void Close() override { lines_.Release(); }
  bool Failed(std::string& reason) const override { return lines_.Failed(reason); }
  void Step(LineStep step) override {
    plan_.Forget();
    lines_.Step(step);
  }
  void SetLine(Line line, bool high) override {
    if (line == Line::Mosi) plan_.Forget();
    lines_.SetLine(line, high);
  }
  void Wait(std::int64_t ns) override { clock_.WaitNs(ns); }
  void Exchange(std::span<const std::uint8_t> frame, std::span<std::uint8_t> answer,
                const BitTiming& timing) override;
  std::uint8_t Poll(std::span<const std::uint8_t> frame, const BitTiming& timing,
                    std::uint8_t expected, std::int64_t limitNs) override;

 private:
  std::uint8_t Shift(std::uint8_t out, const BitTiming& timing);

  LinePort& lines_;
  Clock& clock_;
  std::int64_t sckFellNs_ = 0;  // when the last SCK fall was made
  // MOSI's level as the shifter last set it (unknown after any other change
  // of the lines), and when it changed to it.
  LinePlan plan_;
  std::int64_t mosiChangedNs_ = 0;
};

}  // namespace torvane
