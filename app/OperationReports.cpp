// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/OperationReports.h"

#include <cstdio>

namespace torvane {
namespace {

void CompletionText(const OpResult& r, const ReportTarget& to) {
  const bool code = r.memory == Memory::Code;
  switch (r.kind) {
    case OpKind::Read:
      if (code)
        to.status.Format("Finished reading %u code words from program flash.", r.count);
      else
        to.status.Format("Finished reading %u bytes from data EEProm.", r.count);
      return;
    case OpKind::Write:
      if (code)
        to.status.Format("Finished writing %u code words to program flash.", r.count);
      else
        to.status.Format("Finished writing %u bytes to data EEProm.", r.count);
      return;
    case OpKind::Erase:
      to.status.Set(kEraseFinished);
      return to.ui.ShowStatus(to.status.Get());
    case OpKind::Protect:
      to.status.Set(kProtectFinished);
      return to.ui.ShowStatus(to.status.Get());
    case OpKind::Identify:
      return;
  }
}

void ReportNoAnswer(const ReportTarget& to) {
  to.ui.ShowErrorBox(kInitFailedBox);
  to.status.Set(kInitFailedStatus);
  to.ui.ShowStatus(to.status.Get());
}

}  // namespace

std::string SignatureText(const std::array<std::uint8_t, 3>& s) {
  char text[16];
  std::snprintf(text, sizeof text, "%02X %02X %02X", s[0], s[1], s[2]);
  return text;
}

std::string WrongChipText(const OpResult& r) {
  const ChipModel& chosen = r.chip.Model();
  const ChipModel* found = ChipModelWithSignature(r.signature);
  if (r.signatureLocked && r.erased)
    return "The chip was erased: its lock bits hid its signature. Its signature is now " +
           SignatureText(r.signature) + ", " +
           (found ? "an " + std::string(found->part) : std::string("no chip Torvane knows")) +
           ", not the " + std::string(chosen.part) + " chosen; nothing was written.";
  if (r.signatureLocked)
    return "The chip's signature cannot be read: its lock bits are set (lock mode 3 or 4), which "
           "hides it. Nothing was written; erase the chip (that clears the lock bits) and try "
           "again with " +
           std::string(chosen.part) + " chosen.";
  const std::string what = found ? "an " + std::string(found->part) : "no chip Torvane knows";
  return "Wrong chip: the chip's signature is " + SignatureText(r.signature) + " (" + what +
         "), but " + std::string(chosen.part) + " (" + SignatureText(chosen.signature) +
         ") was chosen. Nothing was written; choose the chip in the socket.";
}

void ReportPortError(const std::string& error, const ReportTarget& to) {
  to.ui.ShowErrorBox("Fatal error:\n\n" + error + "\n\n");
  to.status.Set(error);
  to.ui.ShowStatus(to.status.Get());
}

void ReportResult(const OpResult& r, const ReportTarget& to) {
  to.tally.Add(r);
  if (!r.portError.empty()) ReportPortError(r.portError, to);
  switch (r.outcome) {
    case OpOutcome::Done:
      return CompletionText(r, to);
    case OpOutcome::NoAnswer:
      return ReportNoAnswer(to);
    case OpOutcome::WriteFailed:
      // A chip gone in the middle of a write: the box says so before the
      // text names the byte.
      if (r.silentAtClose) ReportNoAnswer(to);
      if (r.memory == Memory::Code)
        to.status.Format("Error writing code word #%u to program flash.", r.failedAddress);
      else
        to.status.Format("Error writing word #%u to data EEProm.", r.failedAddress);
      return;
    case OpOutcome::WrongChip:
      to.ui.ShowErrorBox(WrongChipText(r));
      to.status.Set("Wrong chip in the socket: nothing was written.");
      to.ui.ShowStatus(to.status.Get());
      return;
    case OpOutcome::PortFailed:
    case OpOutcome::Stopped:
      return;
  }
}

}  // namespace torvane
