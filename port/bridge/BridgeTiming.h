#pragma once

#include <cstdint>

#include "core/BitTiming.h"
#include "firmware/BridgeProtocol.h"

namespace torvane {

// The longest phase the board runs (about 127 us); a timing with a longer one
// cannot run on the bridge.
constexpr std::int64_t kBridgeMaxPhaseNs =
    (bridge::kMaxPhaseTicks - bridge::kEdgeAllowanceTicks - 1) * 125 / 2;

// A bit timing in the board's ticks: each phase rounded up, plus the time the
// board's timer loop may add, so that no phase comes out shorter than asked.
inline bridge::TickTiming BridgeTicks(const BitTiming& t) {
  auto phase = [](std::int64_t ns) -> std::uint16_t {
    if (ns <= 0) return bridge::kEdgeAllowanceTicks;
    return static_cast<std::uint16_t>(bridge::NsToBoardTicks(static_cast<std::uint64_t>(ns)) +
                                      bridge::kEdgeAllowanceTicks);
  };
  bridge::TickTiming ticks{};
  ticks.setup = phase(t.setupNs);
  ticks.high = phase(t.highNs);
  ticks.low = phase(t.lowNs);
  ticks.afterFall = t.afterFallNs > 0 ? phase(t.afterFallNs) : 0;
  ticks.flags = t.sampleEarly ? bridge::kSampleEarly : 0;
  return ticks;
}

inline bool BridgeCanRun(const BitTiming& t) {
  return t.setupNs <= kBridgeMaxPhaseNs && t.highNs <= kBridgeMaxPhaseNs &&
         t.lowNs <= kBridgeMaxPhaseNs && t.afterFallNs <= kBridgeMaxPhaseNs;
}

}  // namespace torvane
