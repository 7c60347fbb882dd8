// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "app/LaunchOptions.h"
#include "app/Programmer.h"

namespace torvane {

// The one place where launch options become the run's choices, for both
// front ends: after the settings file has filled the record, each option
// given overrides its byte (in memory only, as a menu choice would), and the
// programmer takes its port, cable, pace and layout from the result. A
// crystal the menu does not offer is used as given; the record keeps its
// index then.
void ApplyLaunchChoices(const LaunchOptions& options, Programmer& programmer);

// Whether hz is one of the Crystal menu's choices, and which.
bool MenuCrystalIndex(std::uint32_t hz, std::size_t& index);

}  // namespace torvane
