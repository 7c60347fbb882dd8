// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/BitTiming.h"
#include "firmware/BridgeProtocol.h"
#include "firmware/CountedTiming.h"

namespace torvane {

// The longest phase the board runs (about 127 us); a timing with a longer one
// cannot run on the bridge.
constexpr std::int64_t kBridgeMaxPhaseNs =
    (bridge::kMaxPhaseTicks - bridge::kLateReadTicks) * 125 / 2;

// A bit timing in the board's ticks: each phase rounded up, and the high
// phase plus the cycle by which a late read of MISO comes before the fall.
// A short timing runs as the board's cycle-counted frame, which makes each
// phase at least that long by itself. A longer one runs on the board's timer:
// each phase also gets, if short, the lateness the board's code may add to
// its change, and is no shorter than that code between two changes, so that
// every change keeps the schedule the trace is expanded from.
inline bridge::TickTiming BridgeTicks(const BitTiming& t) {
  auto asked = [](std::int64_t ns, std::uint16_t extra = 0) -> std::uint32_t {
    return (ns <= 0 ? 0 : bridge::NsToBoardTicks(static_cast<std::uint64_t>(ns))) + extra;
  };
  auto onTimer = [](std::uint32_t ticks, std::uint16_t least) -> std::uint16_t {
    const std::uint32_t allowance =
        ticks < bridge::kExactPhaseTicks ? bridge::kEdgeAllowanceTicks : 0;
    return static_cast<std::uint16_t>(std::max<std::uint32_t>(ticks + allowance, least));
  };
  const std::uint32_t setup = asked(t.setupNs);
  const std::uint32_t high = asked(t.highNs, t.sampleEarly ? 0 : bridge::kLateReadTicks);
  const std::uint32_t low = asked(t.lowNs);
  const std::uint32_t afterFall = asked(t.afterFallNs);
  bridge::TickTiming ticks{};
  ticks.flags = t.sampleEarly ? bridge::kSampleEarly : 0;
  if (std::max({setup, high, low, afterFall}) <= bridge::kMaxPhaseTicks) {
    ticks.setup = static_cast<std::uint16_t>(setup);
    ticks.high = static_cast<std::uint16_t>(high);
    ticks.low = static_cast<std::uint16_t>(low);
    ticks.afterFall = static_cast<std::uint16_t>(afterFall);
    if (bridge::CountTiming(ticks).fits) return ticks;
  }
  ticks.setup = onTimer(setup, bridge::kMinSetupTicks);
  ticks.high = onTimer(high, bridge::kMinPhaseTicks);
  ticks.low = onTimer(low, bridge::kMinPhaseTicks);
  ticks.afterFall = onTimer(afterFall, bridge::kMinAfterFallTicks);
  return ticks;
}

inline bool BridgeCanRun(const BitTiming& t) {
  return t.setupNs <= kBridgeMaxPhaseNs && t.highNs <= kBridgeMaxPhaseNs &&
         t.lowNs <= kBridgeMaxPhaseNs && t.afterFallNs <= kBridgeMaxPhaseNs;
}

// A frame's bits at t, in ns.
inline std::int64_t FrameNs(std::size_t bytes, const bridge::TickTiming& t) {
  return static_cast<std::int64_t>(
      bridge::BoardTicksToNs(static_cast<std::uint64_t>(bytes) * 8 *
                             (std::uint64_t{t.setup} + t.high + t.low + t.afterFall)));
}

// A poll's limit in ticks, within the range the board compares its timer
// over.
inline std::uint32_t PollLimitTicks(std::int64_t limitNs) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(
      bridge::NsToBoardTicks(static_cast<std::uint64_t>(std::max<std::int64_t>(0, limitNs))),
      bridge::kMaxProgramTicks));
}

}  // namespace torvane
