// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "app/LaunchOptions.h"
#include "app/PaceChoice.h"
#include "app/Programmer.h"

namespace torvane {

// The one place where launch options become the run's choices, for both
// front ends: after the settings file has filled the record, each option
// given overrides its byte (in memory only, as a menu choice would, so that
// the window's "Save Options" keeps it), and the programmer takes its port,
// cable and layout from the result. Returns the run's pace: the record's,
// with --fast and --crystal laid over it. A crystal the menu does not offer
// is used as given; the record keeps its index then.
PaceChoice ApplyLaunchChoices(const LaunchOptions& options, Programmer& programmer);

// The record's pace with --fast and --crystal laid over it.
PaceChoice LaunchPace(const LaunchOptions& options, const Settings& record);

// Whether hz is one of the Crystal menu's choices, and which.
bool MenuCrystalIndex(std::uint32_t hz, std::size_t& index);

}  // namespace torvane
