// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "app/LaunchOptions.h"
#include "app/LinkBackend.h"
#include "app/PaceChoice.h"
#include "app/Programmer.h"
#include "cli/ConsoleInterface.h"
#include "cli/InterruptSignals.h"
#include "image/ImageCoverage.h"
#include "image/ImageFiles.h"

namespace torvane {

struct HeadlessCommand;

// One run of a command on the command line: the options, the programmer the
// window uses too, the console and the signals, and what every command
// shares (its memories, its pace, its file's loading, its jobs and its exit
// code). The commands themselves are in files of their own.
class CommandRun {
 public:
  CommandRun(const LaunchOptions& options, LinkBackend& backend, const Settings::Bytes& record);

  // The chip chosen (or found with --chip auto), the command, then what
  // every run ends with; returns the exit code.
  int Run(const HeadlessCommand& command);

  const LaunchOptions& Options() const { return options_; }
  ConsoleInterface& Ui() { return ui_; }
  Programmer& State() { return p_; }
  // --fast and --crystal over "8252.ini"'s choice.
  const PaceChoice& Pace() const { return pace_; }
  // --code and --data over "8252.ini"'s boxes; a chip without EEPROM has no
  // data to cover.
  AreaChoice Areas() const;

  // A command that would write or compare nothing is refused before the chip
  // is touched.
  bool SomethingSelected();
  // Opens the --trace file, or says why it cannot.
  bool StartTrace();
  ImageFormat Format() const;
  // Reads the command's FILE into image for the chosen memories; false,
  // after saying why, when it cannot be read or gives them no byte at all.
  bool LoadInto(ImageBuffer& image, ImageCoverage& coverage);
  // Runs a job as the window would, on the worker, and waits for its end.
  void RunJob(Worker::Routine job);
  // The same, timed for the hint at fast programming.
  void RunTimedJob(Worker::Routine job);
  // Tells a person at a terminal how long fast programming would take.
  void HintAtFastMode(bool writing);

  LinkBackend& Backend() { return backend_; }
  // How long the last timed job took on the run's clock.
  std::int64_t JobNs() const { return jobNs_; }

  bool ChipFailed() const { return p_.Outcomes.FailureCount != 0; }
  // With --repeat a signal ends the run after the chip under way instead of
  // stopping it: this is set then, and nothing else.
  const std::atomic<bool>& EndRequested() const { return endRequested_; }
  int ChipResult() const;

 private:
  int ChooseChip();
  int DetectChip();
  int Interrupted(bool changesChip);
  int Finish(int code);

  const LaunchOptions& options_;
  LinkBackend& backend_;
  ConsoleInterface ui_;
  Programmer p_;
  std::atomic<bool> endRequested_{false};
  InterruptSignals signals_;
  PaceChoice pace_;
  bool code_, data_;
  std::int64_t jobNs_ = 0;
};

}  // namespace torvane
