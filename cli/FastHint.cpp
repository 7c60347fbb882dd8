// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/FastHint.h"

#include <cstdio>

#include "chip/BitTimings.h"

namespace torvane {
namespace {

constexpr std::int64_t kHintAfterNs = 10'000'000'000;
// The AT89S8252's byte write cycle as it usually takes it; fast mode polls
// for its end instead of waiting the fixed time. The AT89S5x's is the
// datasheet's longest at the crystal.
constexpr std::int64_t kTypicalWriteCycleNs = 2'500'000;

}  // namespace

std::string FastModeHint(std::int64_t tookNs, std::size_t bytes, bool writing,
                         std::uint32_t crystalHz, const ChipModel& chip) {
  if (tookNs <= kHintAfterNs) return "";
  const std::int64_t bitNs = BitNs(FastBitTimingFor(crystalHz, chip));
  const std::int64_t frameNs = 8 * chip.frameBytes * bitNs;
  const std::int64_t cycleNs =
      chip.writeCyclePeriods != 0 ? chip.WriteCycleNs(crystalHz) : kTypicalWriteCycleNs;
  // A written byte: its write frame, the cycle, a poll or two to see it end.
  // A read one: its frame, or its share of a page read.
  const std::int64_t readNs =
      chip.readPage != 0 ? 8 * bitNs * (chip.pageSize + 2) / chip.pageSize : frameNs;
  const std::int64_t perByteNs = writing ? 3 * frameNs + cycleNs : readNs;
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
