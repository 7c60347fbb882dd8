// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>
#include <cstdint>

#include "app/production/ChipLog.h"
#include "app/production/SerialPlace.h"

class QWidget;

namespace torvane {

// What "Serial number…" shows and gives back: whether each Write numbers its
// chip, the place, the next number and the step.
struct SerialDialogValues {
  bool on = false;
  SerialPlace place;
  std::uint64_t next = 1;
  std::uint64_t step = 1;
};
// Runs the dialog; true when it was accepted with values that make sense
// (a problem is told in the dialog, which stays open).
bool AskSerialNumber(QWidget* parent, SerialDialogValues& values);

// What "Log file…" shows and gives back.
struct LogDialogValues {
  bool on = false;
  QString path;
  LogFormat format = LogFormat::JsonLines;
};
bool AskLogFile(QWidget* parent, LogDialogValues& values);

}  // namespace torvane
