// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "chip/OpResult.h"

namespace torvane {

// What the operations of a run came to, added up from their results: the
// command line's exit code and the window's tests read it. Atomics, since the
// job's thread adds while the window's may read.
struct OutcomeTally {
  // The last operation failed.
  std::atomic<bool> OperationFailed{false};
  std::atomic<unsigned> FailureCount{0};
  // The port could not be opened or failed (not the chip's fault).
  std::atomic<bool> PortUnavailable{false};
  // An operation opened the port and drove the chip's lines.
  std::atomic<bool> ChipTouched{false};
  // A stop request cut an operation short or kept one from starting.
  std::atomic<bool> StoppedOnRequest{false};
  // Fast writes in the last Write job: bytes written and bytes that matched.
  std::atomic<unsigned> Written{0};
  std::atomic<unsigned> Matched{0};

  void Add(const OpResult& r) {
    {
      const std::lock_guard lock(resultsLock_);
      results_.push_back(r);
    }
    OperationFailed = !r.Ok();
    if (!r.Ok()) ++FailureCount;
    if (r.outcome == OpOutcome::PortFailed) PortUnavailable = true;
    if (r.outcome == OpOutcome::Stopped) StoppedOnRequest = true;
    if (r.touched) ChipTouched = true;
    Written += r.written;
    Matched += r.matched;
  }
  // A stop that cut a pause between the job's steps short: the job ends
  // there, as after an operation that was stopped.
  void AddStop() {
    OperationFailed = true;
    ++FailureCount;
    StoppedOnRequest = true;
  }
  // A fresh start, for the next chip of a run that programs one after another.
  void Clear() {
    OperationFailed = false;
    FailureCount = 0;
    PortUnavailable = false;
    ChipTouched = false;
    StoppedOnRequest = false;
    Written = 0;
    Matched = 0;
  }
  // A failure outside any operation (the port failing as a job lets it go).
  void AddPortFailure() {
    OperationFailed = true;
    ++FailureCount;
    PortUnavailable = true;
  }
  // Each operation's result since the last ForgetResults, in order: a
  // production run's log line gives its steps.
  std::vector<OpResult> Results() const {
    const std::lock_guard lock(resultsLock_);
    return results_;
  }
  void ForgetResults() {
    const std::lock_guard lock(resultsLock_);
    results_.clear();
  }

 private:
  mutable std::mutex resultsLock_;
  std::vector<OpResult> results_;
};

}  // namespace torvane
