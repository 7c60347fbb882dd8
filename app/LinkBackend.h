// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/LaunchOptions.h"
#include "core/Clock.h"
#include "port/Cable.h"
#include "port/PortAccess.h"
#include "sim/SimulatedChip.h"

namespace torvane {

// The clock and the cable a run uses, made from its options: the host's
// shifter over ppdev, direct I/O or GPIO lines with the real clock, or over
// the simulated chip on the real or the virtual clock, each optionally traced.
class LinkBackend {
 public:
  virtual ~LinkBackend() = default;
  virtual PortAccess& Port() = 0;
  virtual Cable& GetCable() = 0;
  virtual Clock& GetClock() = 0;
  // The simulated chip, or nullptr on real hardware.
  virtual SimulatedChip* Chip() = 0;
  // Writes out the trace and the simulated chip's state.
  virtual void Flush() = 0;
  // Opens the --trace file (true without one, or when it is open already).
  // A command opens it only after its input was read, so that a trace named
  // like the input cannot destroy it before it is read.
  virtual bool OpenTrace(std::string& error) = 0;
  // After Flush: why the trace is cut short, or why the simulated chip's
  // state could not be saved; empty when it went well.
  virtual std::string TraceError() = 0;
  virtual std::string StateSaveError() = 0;
  // Tells failed saves of the simulated chip's state as they happen.
  virtual void OnStateSaveFailure(std::function<void(const std::string&)> report) = 0;
};

// nullptr with a reason when the options cannot be met (the simulated chip's
// state file is unreadable, the trace file cannot be created). The trace is
// opened here for the window, by OpenTrace for a command.
std::unique_ptr<LinkBackend> MakeLinkBackend(const LaunchOptions& options, std::string& error);

// The simulated chip's default state file: $XDG_STATE_HOME/torvane/chip.bin,
// or ~/.local/state/torvane/chip.bin.
std::string DefaultSimStatePath();

}  // namespace torvane
