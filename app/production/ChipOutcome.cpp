// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/production/ChipOutcome.h"

#include "app/CableSwitch.h"
#include "app/CableTable.h"
#include "app/OperationReports.h"
#include "port/bridge/BridgeCable.h"

namespace torvane {

std::string StepName(const OpResult& result) {
  const std::string memory = result.memory == Memory::Code ? " code" : " data";
  switch (result.kind) {
    case OpKind::Read:
      return "read" + memory;
    case OpKind::Write:
      return "write" + memory;
    case OpKind::Erase:
      return "erase";
    case OpKind::Protect:
      return "protect";
    case OpKind::Identify:
      return "identify";
  }
  return "step";
}

std::string OutcomeName(OpOutcome outcome) {
  switch (outcome) {
    case OpOutcome::Done:
      return "done";
    case OpOutcome::NoAnswer:
      return "no answer";
    case OpOutcome::WriteFailed:
      return "write failed";
    case OpOutcome::PortFailed:
      return "port failed";
    case OpOutcome::Stopped:
      return "stopped";
    case OpOutcome::WrongChip:
      return "wrong chip";
    case OpOutcome::Protected:
      return "protected";
  }
  return "failed";
}

void AddJobResults(ChipRecord& record, std::span<const OpResult> results) {
  bool allDone = !results.empty();
  for (const OpResult& result : results) {
    record.steps.push_back({StepName(result), OutcomeName(result.outcome)});
    if (result.signature != std::array<std::uint8_t, 3>{})
      record.signature = SignatureText(result.signature);
    if (result.outcome == OpOutcome::WriteFailed && !record.failedAddress)
      record.failedAddress = result.failedAddress;
    record.written += result.written;
    record.matched += result.matched;
    allDone = allDone && result.Ok();
  }
  if (record.chip.empty() && !results.empty())
    record.chip = std::string(results.front().chip.Model().part);
  if (record.outcome.empty()) record.outcome = allDone ? "done" : "failed";
}

void AddCable(ChipRecord& record, const LaunchOptions& options, const Cable& cable, int portIndex) {
  if (options.simulate) {
    record.cable = "simulated";
    return;
  }
  record.cable = std::string(CableFor(options.access).name);
  switch (options.access) {
    case LaunchOptions::Access::Ppdev:
      record.board.ppdev = options.portDevice.value_or("/dev/parport" + std::to_string(portIndex));
      break;
    case LaunchOptions::Access::Gpio:
      if (options.gpio) record.board.gpioChip = options.gpio->chip;
      break;
    case LaunchOptions::Access::Bridge: {
      const auto* cables = dynamic_cast<const CableSwitch*>(&cable);
      const Cable* opened = cables ? cables->OpenedBridge() : &cable;
      if (const auto* bridge = dynamic_cast<const BridgeCable*>(opened)) {
        record.board.port = bridge->Info().port;
        record.board.usbSerial = bridge->Info().serialNumber;
        if (record.board.name.empty()) record.board.name = bridge->Info().name;
      } else {
        record.board.port = options.bridge;
      }
      break;
    }
    case LaunchOptions::Access::Direct:
      break;
  }
}

}  // namespace torvane
