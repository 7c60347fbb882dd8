// SPDX-License-Identifier: GPL-2.0-or-later
#include "clock/HybridWait.h"

#include <algorithm>

namespace torvane {
namespace {

// Tells the core that this is a spin loop (saves power, frees a sibling
// hyper-thread).
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

constexpr std::int64_t kCalibrationSleepNs = 30'000;

}  // namespace

SleepMargin::SleepMargin(std::int64_t initialNs, bool realTime)
    : ns_(std::clamp(initialNs, kMinSleepMarginNs, kMaxSleepMarginNs)), realTime_(realTime) {}

void SleepMargin::Learn(std::int64_t latenessNs) {
  std::int64_t next = ns_ - kSinkNs;
  if (latenessNs > ns_) {
    next = ns_ + kRiseNs;
    if (!realTime_) next = std::max(next, ns_ + (latenessNs - ns_) / 16);
  }
  ns_ = std::clamp(next, kMinSleepMarginNs, kMaxSleepMarginNs);
}

void WaitUntil(WaitTimer& timer, std::int64_t deadlineNs, SleepMargin& margin) {
  const std::int64_t wakeNs = deadlineNs - margin.Ns();
  std::int64_t now = timer.NowNs();
  if (now < wakeNs) {
    // A sleep cut short by a signal is simply slept again.
    do {
      timer.SleepUntilNs(wakeNs);
      now = timer.NowNs();
    } while (now < wakeNs);
    margin.Learn(now - wakeNs);
  }
  // Only this check decides that the wait is over.
  while (now < deadlineNs) {
    CpuRelax();
    now = timer.NowNs();
  }
}

std::int64_t SleepMarginFor(std::vector<std::int64_t> latenessesNs) {
  if (latenessesNs.empty()) return kMinSleepMarginNs;
  const auto rank = static_cast<std::ptrdiff_t>((latenessesNs.size() - 1) * 99 / 100);
  std::nth_element(latenessesNs.begin(), latenessesNs.begin() + rank, latenessesNs.end());
  return std::clamp(latenessesNs[static_cast<std::size_t>(rank)], kMinSleepMarginNs,
                    kMaxSleepMarginNs);
}

std::int64_t CalibrateSleepMargin(WaitTimer& timer, int samples) {
  std::vector<std::int64_t> lateness;
  lateness.reserve(static_cast<std::size_t>(std::max(samples, 0)));
  for (int i = 0; i < samples; ++i) {
    const std::int64_t wake = timer.NowNs() + kCalibrationSleepNs;
    timer.SleepUntilNs(wake);
    // An early return (a signal) says nothing about lateness.
    const std::int64_t late = timer.NowNs() - wake;
    if (late >= 0) lateness.push_back(late);
  }
  return SleepMarginFor(std::move(lateness));
}

}  // namespace torvane
