// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "app/OperationReports.h"
#include "app/OutcomeTally.h"
#include "chip/ChipProtocol.h"
#include "core/StatusText.h"
#include "core/UserInterface.h"

namespace torvane::testing {

// The chip protocol as the tests below the operations drive it: each step's
// outcome reported as an operation's would be (box and status text) and
// kept as a flag and a count.
class ProtocolProbe {
 public:
  // request gives the cable and pace of the next start.
  ProtocolProbe(ChipProtocol& protocol, std::function<OpRequest()> request,
                const ReportTarget& report)
      : OperationFailed(report.tally.OperationFailed),
        FailureCount(report.tally.FailureCount),
        PortUnavailable(report.tally.PortUnavailable),
        protocol_(protocol),
        request_(std::move(request)),
        report_(report) {}

  // The run's tally, which the operations and jobs of the rig add to too.
  std::atomic<bool>& OperationFailed;
  std::atomic<unsigned>& FailureCount;
  std::atomic<bool>& PortUnavailable;

  void StartProgramming() {
    OperationFailed = false;
    Note(protocol_.StartProgramming(request_()));
  }
  void EndProgramming() { Note(protocol_.EndProgramming()); }
  std::uint8_t SendFrame(const Frame& f) { return protocol_.SendFrame(f); }
  void TickDelay(std::uint32_t ticks) { protocol_.TickDelay(ticks); }
  void WaitNs(std::int64_t ns) { protocol_.WaitNs(ns); }
  ChipProtocol& Real() { return protocol_; }

 private:
  void Note(OpOutcome outcome) {
    if (outcome == OpOutcome::Done) return;
    OpResult result;
    result.outcome = outcome;
    result.portError = protocol_.TakePortError();
    ReportResult(result, report_);
  }

  ChipProtocol& protocol_;
  std::function<OpRequest()> request_;
  ReportTarget report_;
};

// The variant of the old connection-mode byte: 0 is Driver Mode.
constexpr CableVariant VariantOfMode(std::uint8_t connectionMode) {
  return connectionMode == 0 ? CableVariant::Driver : CableVariant::Wire;
}

}  // namespace torvane::testing
