// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>

#include "app/OutcomeTally.h"
#include "chip/OpResult.h"
#include "core/StatusText.h"
#include "core/UserInterface.h"

namespace torvane {

inline constexpr const char* kInitFailedBox = "Fatal error:\n\nCould not initialize device !!!\n\n";
inline constexpr const char* kInitFailedStatus = "Could not initialize device !!!";
inline constexpr const char* kProtectFinished = "Chip protect procedure finished.";
inline constexpr const char* kEraseFinished = "Chip erase procedure finished.";

// Where the texts of an operation go: the status text, the user interface
// for boxes, and the run's tally.
struct ReportTarget {
  StatusText& status;
  UserInterface& ui;
  OutcomeTally& tally;
};

// Tells the user what an operation's result means: a box for a port that
// failed or a chip that did not answer, and the status text, which is the
// error after a failure and the completion text after success. The texts
// of Erase and Protect are shown at once; those of reads and writes wait
// for the job to show them.
void ReportResult(const OpResult& result, const ReportTarget& to);

// What a chip with another signature is told: what was found and what was
// chosen.
std::string WrongChipText(const OpResult& result);
// What follows "Could not initialize device !!!" when no chip answered the
// chosen chip's enable at all: the chips of the table that would not answer
// it either, and how to choose one ("--chip auto" where each of them has a
// signature to find it by).
std::string NoChipAnsweredText(const ChipModel& chosen);
// A read of a chip whose lock bits (bit 0 LB1) hide its flash.
std::string ProtectedChipText(std::uint8_t lockBits);
// The three signature bytes as "1E 52 06".
std::string SignatureText(const std::array<std::uint8_t, 3>& signature);

// A port that failed as it was given back.
void ReportPortError(const std::string& error, const ReportTarget& to);

}  // namespace torvane
