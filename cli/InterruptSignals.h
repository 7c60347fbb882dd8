// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <atomic>

namespace torvane {

// SIGINT, SIGTERM and SIGHUP during a headless command. The first one sets
// stop, so the chip operation ends at its next frame boundary with the idle
// value on the port; from then on all three take their default action, so a
// second one ends the process at once. A signal the process was started with
// ignored (nohup) stays ignored. SIGPIPE is ignored meanwhile, so that a
// reader going away fails the write instead. One instance at a time.
class InterruptSignals {
 public:
  explicit InterruptSignals(std::atomic<bool>& stop);
  ~InterruptSignals();
  InterruptSignals(const InterruptSignals&) = delete;
  InterruptSignals& operator=(const InterruptSignals&) = delete;

  // The signal that arrived, or 0.
  int Caught() const;
};

}  // namespace torvane
