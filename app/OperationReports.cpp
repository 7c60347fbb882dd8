// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/OperationReports.h"

#include <cstdio>
#include <vector>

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

void ReportNoAnswer(const OpResult& r, const ReportTarget& to) {
  if (r.silentAtOpen)
    to.ui.ShowErrorBoxWithAdvice(kInitFailedBox, NoChipAnsweredText(r.chip.Model()));
  else
    to.ui.ShowErrorBox(kInitFailedBox);
  to.status.Set(kInitFailedStatus);
  to.ui.ShowStatus(to.status.Get());
}

}  // namespace

std::string NoChipAnsweredText(const ChipModel& chosen) {
  // A chip that shares the chosen one's enable frame and answer would have
  // answered: it is told apart by its signature, not here.
  const auto answersAlike = [&](const ChipModel& other) {
    return other.form == chosen.form && other.frameBytes == chosen.frameBytes &&
           other.enableSecond == chosen.enableSecond && other.enableAnswer == chosen.enableAnswer;
  };
  std::vector<const ChipModel*> others;
  for (const ChipModel& chip : ChipModels())
    if (!answersAlike(chip)) others.push_back(&chip);
  std::string text = "No chip answered as an " + std::string(chosen.part) + ".";
  if (others.empty()) return text;
  std::string names;
  bool allSigned = true;
  for (std::size_t i = 0; i < others.size(); ++i) {
    if (i > 0) names += i + 1 == others.size() ? " or " : ", ";
    names += others[i]->part;
    allSigned = allSigned && others[i]->HasSignature();
  }
  return text + " If the socket holds an " + names + ", choose it with --chip" +
         (allSigned ? " (or --chip auto)" : "") + ", or in Options \u2192 Chip.";
}

std::string ProtectedChipText(std::uint8_t lockBits) {
  // Lock mode 1 is no lock bit programmed; each bit programmed adds one.
  unsigned mode = 1;
  for (unsigned bit = 0; bit < 3; ++bit) mode += (lockBits >> bit) & 1u;
  return "The chip is protected (lock mode " + std::to_string(mode) +
         "): its flash cannot be read back. Erasing it clears the protection.";
}

std::string SignatureText(const std::array<std::uint8_t, 3>& s) {
  char text[16];
  std::snprintf(text, sizeof text, "%02X %02X %02X", s[0], s[1], s[2]);
  return text;
}

std::string WrongChipText(const OpResult& r) {
  const ChipModel& chosen = r.chip.Model();
  const std::string nothing = r.kind == OpKind::Read ? "Nothing was read" : "Nothing was written";
  if (r.signatureLocked)
    return "The chip's signature cannot be read: its lock bits are set (lock mode 3 or 4), which "
           "hides it. " +
           nothing + "; erase the chip (that clears the lock bits) and try again with " +
           std::string(chosen.part) + " chosen.";
  const ChipModel* found = ChipModelWithSignature(r.signature);
  const std::string what = found ? "an " + std::string(found->part) : "no chip Torvane knows";
  return "Wrong chip: the chip's signature is " + SignatureText(r.signature) + " (" + what +
         "), but " + std::string(chosen.part) + " (" + SignatureText(chosen.signature) +
         ") was chosen. " + nothing + "; choose the chip in the socket.";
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
      if (r.pageReadDistrusted) {
        to.status.Format(
            "The page read's bytes at 0x%04X differ from the same bytes read singly: read the "
            "rest byte by byte.",
            r.failedAddress);
        to.ui.ShowStatus(to.status.Get());
      }
      return CompletionText(r, to);
    case OpOutcome::NoAnswer:
      return ReportNoAnswer(r, to);
    case OpOutcome::WriteFailed:
      // A chip gone in the middle of a write: the box says so before the
      // text names the byte.
      if (r.silentAtClose) ReportNoAnswer(r, to);
      if (r.memory == Memory::Code)
        to.status.Format("Error writing code word #%u to program flash.", r.failedAddress);
      else
        to.status.Format("Error writing word #%u to data EEProm.", r.failedAddress);
      return;
    case OpOutcome::WrongChip:
      to.ui.ShowErrorBox(WrongChipText(r));
      to.status.Set(r.kind == OpKind::Read ? "Wrong chip in the socket: nothing was read."
                                           : "Wrong chip in the socket: nothing was written.");
      to.ui.ShowStatus(to.status.Get());
      return;
    case OpOutcome::Protected:
      to.status.Set(ProtectedChipText(r.lockBits));
      to.ui.ShowStatus(to.status.Get());
      return;
    case OpOutcome::PortFailed:
    case OpOutcome::Stopped:
      return;
  }
}

}  // namespace torvane
