// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/FastHint.h"

#include <cstdio>

#include "chip/BitTimings.h"

namespace torvane {
namespace {

constexpr std::int64_t kHintAfterNs = 10'000'000'000;
constexpr int kBitsPerFrame = 24;
// A byte's write cycle as the chip usually takes it; fast mode polls for
// its end instead of waiting the fixed time.
constexpr std::int64_t kTypicalWriteCycleNs = 2'500'000;

}  // namespace

std::string FastModeHint(std::int64_t tookNs, std::size_t bytes, bool writing,
                         std::uint32_t crystalHz) {
  if (tookNs <= kHintAfterNs) return "";
  const std::int64_t frameNs = kBitsPerFrame * BitNs(FastBitTimingFor(crystalHz));
  // A written byte: its write frame, the cycle, a poll or two to see it end.
  const std::int64_t perByteNs = writing ? 3 * frameNs + kTypicalWriteCycleNs : frameNs;
  const double fastSeconds = static_cast<double>(perByteNs) * static_cast<double>(bytes) / 1e9;
  char text[240];
  std::snprintf(text, sizeof text,
                "Tip: this %s took %.0f s at the fixed waits; with --fast --crystal MHZ (the "
                "target's crystal) it takes about %.0f s at the chip's own pace (at %g MHz).",
                writing ? "write" : "read", static_cast<double>(tookNs) / 1e9,
                fastSeconds < 1 ? 1.0 : fastSeconds, crystalHz / 1e6);
  return text;
}

}  // namespace torvane
