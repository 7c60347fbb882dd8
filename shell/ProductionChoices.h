// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <string>

#include "app/JobRequest.h"
#include "app/LaunchOptions.h"
#include "app/Programmer.h"
#include "app/production/WindowProductionFile.h"
#include "port/Cable.h"

class QWidget;

namespace torvane {

// The window's production run: its choices, kept in their own file beside
// "8252.ini", the two dialogs of the Options menu that change them, the next
// number for the status bar, and what each Write adds to its job.
class ProductionChoices {
 public:
  // folder: the one "8252.ini" is in; options and cable: what the log says
  // of the link.
  void Start(const std::string& folder, const LaunchOptions& options, const Cable* cable);

  // "Serial number…" and "Log file…": true when the choices changed.
  bool EditSerialNumber(QWidget* parent);
  bool EditLogFile(QWidget* parent);

  // "Next serial: 1017", or empty without a serial number.
  QString NextNumberText() const;
  // Gives request the production run of this Write, if any; false with the
  // reason when it is refused before the chip is touched.
  bool PrepareWrite(Programmer& programmer, JobRequest& request, std::string& error) const;

  const WindowProduction& Choices() const { return choices_; }

 private:
  std::string FilePath() const { return folder_ + "/" + kWindowProductionFileName; }
  std::string NumberPath() const { return folder_ + "/" + kWindowNumberFileName; }
  bool Save(QWidget* parent);

  std::string folder_ = ".";
  LaunchOptions options_;
  const Cable* cable_ = nullptr;
  WindowProduction choices_;
};

}  // namespace torvane
