// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <optional>
#include <string>

#include "app/production/ChipLog.h"
#include "app/production/NumberFile.h"
#include "app/production/SerialPlace.h"

namespace torvane {

// What a production run adds to a Write: a number in every chip and a log
// line per chip. Either may be left out.
struct ProductionSetup {
  // Made in one place, not inline wherever the launch options are copied.
  ProductionSetup();
  ProductionSetup(const ProductionSetup&);
  ProductionSetup& operator=(const ProductionSetup&);
  ~ProductionSetup();

  std::optional<SerialPlace> serial;   // --serial
  NumberRules numbers;                 // --serial-file, -start, -step, -last, -reuse-failed
  bool overwrite = false;              // --serial-overwrite: the place need not be blank
  std::optional<std::string> logPath;  // --log
  LogFormat logFormat = LogFormat::JsonLines;
  std::string imageName;  // the image file's name, for the log

  bool Wanted() const { return serial || logPath; }
};

}  // namespace torvane
