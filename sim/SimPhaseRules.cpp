// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/SimPhaseRules.h"

#include <algorithm>
#include <cstdio>

namespace torvane {
namespace {

std::int64_t Periods(std::int64_t n, std::uint32_t hz) {
  const std::int64_t h = std::max<std::uint32_t>(hz, 1);
  return (n * 1'000'000'000 + h - 1) / h;
}

// "SCK high 0.834 us, shorter than 20 periods of the 12 MHz crystal (1.667 us)".
void Complain(std::vector<std::string>& out, const char* what, std::int64_t took,
              const std::string& periods, std::uint32_t hz, std::int64_t needs) {
  char text[160];
  std::snprintf(text, sizeof text, "%s %.3f us, shorter than %s of the %g MHz crystal (%.3f us)",
                what, static_cast<double>(took) / 1e3, periods.c_str(),
                static_cast<double>(hz) / 1e6, static_cast<double>(needs) / 1e3);
  out.push_back(text);
}

}  // namespace

bool SimPhaseRules::Write(std::int64_t t, PinLevels before, PinLevels after,
                          std::uint32_t crystalHz, std::uint32_t periodsPerPhase,
                          std::vector<std::string>& out) {
  // The rule comes from the chip table, not from the link's fast timing: the
  // chip is the check on that code, not its copy.
  const std::int64_t phase = Periods(periodsPerPhase, crystalHz);
  const std::string periods = std::to_string(periodsPerPhase) + " periods";
  bool seen = true;
  if (!before.rst && after.rst) {
    sckRose_.reset();
    sckFell_.reset();
    missNextRise_ = false;
  }
  if (ClocksBit(before, after)) {
    if (sckFell_ && t - *sckFell_ < phase) {
      Complain(out, "SCK low", t - *sckFell_, periods, crystalHz, phase);
      seen = false;
    }
    const std::int64_t period = Periods(1, crystalHz);
    if (lastWrite_ && t - *lastWrite_ < period)
      Complain(out, "MOSI set before SCK rose:", t - *lastWrite_, "one period", crystalHz, period);
    if (missNextRise_) seen = false;
    missNextRise_ = false;
    sckRose_ = t;
  }
  if (before.sck && !after.sck && before.rst && after.rst && sckRose_) {
    if (t - *sckRose_ < phase) {
      Complain(out, "SCK high", t - *sckRose_, periods, crystalHz, phase);
      missNextRise_ = true;
    }
    sckRose_.reset();
    sckFell_ = t;
  }
  lastWrite_ = t;
  return seen;
}

}  // namespace torvane
