// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/BitTiming.h"
#include "firmware/BridgeProtocol.h"

namespace torvane {

// The longest phase the board runs (about 127 us); a timing with a longer one
// cannot run on the bridge.
constexpr std::int64_t kBridgeMaxPhaseNs =
    (bridge::kMaxPhaseTicks - bridge::kLateReadTicks) * 125 / 2;

// A bit timing in the board's ticks: each phase rounded up, plus, if short,
// the lateness the board's code may add to its change, and the high phase
// plus the cycle by which a late read of MISO comes before the fall, so that
// no phase comes out shorter than asked; and no shorter than the board's code
// between two changes, so that every change keeps the schedule the trace is
// expanded from.
inline bridge::TickTiming BridgeTicks(const BitTiming& t) {
  auto phase = [](std::int64_t ns, std::uint16_t least, std::uint16_t extra = 0) -> std::uint16_t {
    const std::uint32_t asked =
        (ns <= 0 ? 0 : bridge::NsToBoardTicks(static_cast<std::uint64_t>(ns))) + extra;
    const std::uint32_t allowance =
        asked < bridge::kExactPhaseTicks ? bridge::kEdgeAllowanceTicks : 0;
    return static_cast<std::uint16_t>(std::max<std::uint32_t>(asked + allowance, least));
  };
  bridge::TickTiming ticks{};
  ticks.setup = phase(t.setupNs, bridge::kMinSetupTicks);
  ticks.high = phase(t.highNs, bridge::kMinPhaseTicks, t.sampleEarly ? 0 : bridge::kLateReadTicks);
  ticks.low = phase(t.lowNs, bridge::kMinPhaseTicks);
  ticks.afterFall = phase(t.afterFallNs, bridge::kMinAfterFallTicks);
  ticks.flags = t.sampleEarly ? bridge::kSampleEarly : 0;
  return ticks;
}

inline bool BridgeCanRun(const BitTiming& t) {
  return t.setupNs <= kBridgeMaxPhaseNs && t.highNs <= kBridgeMaxPhaseNs &&
         t.lowNs <= kBridgeMaxPhaseNs && t.afterFallNs <= kBridgeMaxPhaseNs;
}

}  // namespace torvane
