// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

namespace torvane {

// The two builds of the parallel-port cable: Driver Mode passes every signal
// through an inverting stage, Wire Mode connects the lines directly.
enum class CableVariant { Driver, Wire };

}  // namespace torvane
