// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <memory>

#include "app/production/ProductionRun.h"
#include "cli/CommandRun.h"

namespace torvane {

// A write's production part on the command line: prepared before the chip is
// touched (nullptr after saying why), the chip's number taken into the
// image, and its log line once the job is over.
std::unique_ptr<ProductionRun> PrepareProduction(CommandRun& run);
// kExitDone with the chip's copy in the image, or the exit code of a number
// that cannot be taken (after saying why).
int TakeChipNumber(CommandRun& run, ProductionRun& production, ChipCopy& copy);
// The job's line in the log; false after saying why it could not be written.
bool RecordChipOutcome(CommandRun& run, ProductionRun& production, const ChipCopy& copy,
                       int exitCode);

}  // namespace torvane
