// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <atomic>
#include <cstdint>

#include "app/JobRequest.h"
#include "app/Jobs.h"
#include "app/OutcomeTally.h"
#include "bench/QuietInterface.h"
#include "chip/ChipOperations.h"
#include "chip/HostCable.h"
#include "core/StatusText.h"
#include "port/lpt/LptLines.h"

namespace torvane {

// A job's whole stack over a port and a clock, quiet, with the settings
// file's defaults: erase, protect and no one to ask.
struct BenchJob {
  BenchJob(PortAccess& port, Clock& clock, ImageBuffer& image)
      : lines(port), cable(lines, clock), ops(protocol, image, {}) {}

  LptLines lines;
  HostCable cable;
  std::atomic<bool> stop{false};
  QuietInterface ui;
  StatusText status;
  OutcomeTally tally;
  ChipProtocol protocol{cable, stop};
  ChipOperations ops;
  std::atomic<bool> busy{true};
  JobContext job{ops, {status, ui, tally}, busy};
  JobRequest request;
};

}  // namespace torvane
