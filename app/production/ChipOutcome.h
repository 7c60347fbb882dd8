// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <span>
#include <string>

#include "app/LaunchOptions.h"
#include "app/production/ChipLog.h"
#include "chip/OpResult.h"
#include "port/Cable.h"

namespace torvane {

// A step's name and result in the log: "erase", "write code", "protect";
// "done", "no answer", "write failed".
std::string StepName(const OpResult& result);
std::string OutcomeName(OpOutcome outcome);

// The steps of one chip's job from its results, in order, with the
// signature the chip answered with, the first failing address, the fast
// counts and whether the chip is done.
void AddJobResults(ChipRecord& record, std::span<const OpResult> results);

// The cable and the board that reached the chip: the cable table's name (or
// "simulated"), the bridge's port and USB serial number, the ppdev node
// (for lpt index portIndex unless --port named one) or the GPIO chip.
void AddCable(ChipRecord& record, const LaunchOptions& options, const Cable& cable, int portIndex);

}  // namespace torvane
