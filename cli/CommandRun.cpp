// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/CommandRun.h"

#include <string>

#include "app/LaunchChoices.h"
#include "cli/FastHint.h"
#include "cli/FileChecks.h"
#include "cli/HeadlessCommands.h"
#include "cli/HeadlessRun.h"

namespace torvane {

CommandRun::CommandRun(const LaunchOptions& options, LinkBackend& backend,
                       const Settings::Bytes& record)
    : options_(options),
      backend_(backend),
      ui_(options.yes),
      p_(backend.GetCable(), backend.GetClock(), ui_),
      signals_(options.repeat ? endRequested_ : p_.StopRequested),
      code_(options.code.value_or(record[Settings::CodeBoxChecked] != 0)),
      data_(options.data.value_or(record[Settings::DataBoxChecked] != 0)) {
  p_.Record.Assign(record);
  pace_ = ApplyLaunchChoices(options, p_);
}

int CommandRun::Run(const HeadlessCommand& command) {
  if (const std::string problem = TraceFileProblem(options_); !problem.empty()) {
    ui_.Line("Error: " + problem);
    return kExitUsage;
  }
  if (const int chip = ChooseChip(); chip != kExitDone) {
    const int code = Finish(chip);
    // Stopped in --chip auto's signature read, which writes nothing.
    if (signals_.Caught() != 0) return Interrupted(command.changesChip && !p_.Outcomes.ChipTouched);
    return code;
  }
  const int code = Finish(command.run(*this));
  // A run of one chip after another ends with a signal; its code is the chips'.
  if (signals_.Caught() != 0 && !options_.repeat) return Interrupted(command.changesChip);
  return code;
}

AreaChoice CommandRun::Areas() const {
  return {code_, data_ && p_.Chip().HasData()};
}

// --chip auto: the signature read (nothing written) and the chip taken
// from it. Then, for the chosen chip, a line that names it (not for the
// AT89S8252 by default, whose output stays as it was), and --data refused
// for a chip without EEPROM.
int CommandRun::ChooseChip() {
  if (options_.chipAuto) {
    if (!StartTrace()) return kExitUsage;
    if (const int found = DetectChip(); found != kExitDone) return found;
  } else if (p_.Chip().id != ChipId::At89s8252 || options_.chip) {
    ui_.Line("Chip: " + std::string(p_.Chip().part) + ".");
  }
  if (options_.data.value_or(false) && !p_.Chip().HasData()) {
    ui_.Line("Error: the " + std::string(p_.Chip().part) +
             " has no EEPROM: leave out --data (its code flash is all there is).");
    return kExitUsage;
  }
  return kExitDone;
}

int CommandRun::DetectChip() {
  const OpResult r = p_.Identify(pace_);
  p_.Outcomes.Add(r);
  if (!r.portError.empty()) ui_.Line("Error: " + r.portError);
  if (r.outcome == OpOutcome::PortFailed) return kExitUsage;
  if (r.outcome == OpOutcome::Stopped) return kExitChipFailed;
  if (r.outcome == OpOutcome::NoAnswer) {
    ui_.Line(
        "Error: --chip auto: no chip answered as an AT89S51/52, so no signature could be read. "
        "An AT89S8252 has no signature to read: give --chip at89s8252 (or the chip's name).");
    return kExitChipFailed;
  }
  const ChipModel* chip = ChipModelWithSignature(r.signature);
  if (chip == nullptr) {
    ui_.Line(r.signatureLocked
                 ? "Error: --chip auto: the chip's lock bits hide its signature (lock mode 3 "
                   "or 4); give --chip with the chip's name (an erase clears the lock bits)."
                 : "Error: --chip auto: the chip's signature " + SignatureText(r.signature) +
                       " is none Torvane knows; give --chip with the chip's name.");
    p_.Outcomes.OperationFailed = 0xFF;
    ++p_.Outcomes.FailureCount;
    return kExitChipFailed;
  }
  p_.SelectChip(chip->id);
  ui_.Line("Chip: " + std::string(chip->part) + " (signature " + SignatureText(r.signature) + ").");
  return kExitDone;
}

int CommandRun::ChipResult() const {
  if (p_.Outcomes.PortUnavailable) return kExitUsage;
  return ChipFailed() ? kExitChipFailed : kExitDone;
}

// The question before a Write is asked by the command, if at all, so the job
// asks nothing.
void CommandRun::RunJob(Worker::Routine job) {
  JobRequest request = p_.JobRequestFor(Areas(), pace_);
  request.confirm = false;
  p_.Jobs.StartWorker(p_.Job, request, job, p_.TimeSource);
  p_.Jobs.Join();
}

void CommandRun::RunTimedJob(Worker::Routine job) {
  const std::int64_t start = backend_.GetClock().NowNs();
  RunJob(job);
  jobNs_ = backend_.GetClock().NowNs() - start;
}

// Only a person at a terminal is told; scripts see nothing new.
void CommandRun::HintAtFastMode(bool writing) {
  if (!ui_.OnTerminal() || pace_.fast) return;
  const std::size_t bytes = CoveredBytes(ImageCoverage(), Areas(), p_.Image).all;
  const std::string hint = FastModeHint(jobNs_, bytes, writing, pace_.crystalHz, p_.Chip());
  if (!hint.empty()) ui_.Line(hint);
}

ImageFormat CommandRun::Format() const {
  if (!options_.hexForm) return ImageFormat::ByName;
  return *options_.hexForm ? ImageFormat::Hex : ImageFormat::Binary;
}

bool CommandRun::SomethingSelected() {
  const AreaChoice areas = Areas();
  if (areas.code || areas.data) return true;
  ui_.Line("Error: nothing selected: turn on --code or --data");
  return false;
}

bool CommandRun::StartTrace() {
  std::string error;
  if (backend_.OpenTrace(error)) return true;
  ui_.Line("Error: " + error);
  return false;
}

// A file that gives the selected memories no byte at all is refused: it
// would only erase the chip and write fill.
bool CommandRun::LoadInto(ImageBuffer& image, ImageCoverage& coverage) {
  StatusText status;
  const AreaChoice areas = Areas();
  const std::string& file = options_.file;
  if (!UsesHexForm(file, Format())) {
    if (const std::string problem = BinarySizeProblem(file, image.Layout(), p_.Chip().part, areas);
        !problem.empty()) {
      ui_.Line("Error: " + problem);
      return false;
    }
  }
  switch (LoadImageFile(file, areas, image, status, &coverage, Format(), true)) {
    case FileResult::Done:
      if (const std::string note =
              UsesHexForm(file, Format())
                  ? LimitedLayoutHexNote(file, coverage, image)
                  : LimitedLayoutBinaryNote(file, image.Layout(), p_.Chip().part, areas);
          !note.empty())
        ui_.Line(note);
      if (HoldsNoDataFor(coverage, areas, image)) {
        ui_.Line("Error: " + file + " holds no data for " +
                 (areas.code && areas.data ? "the code flash or the data EEPROM"
                  : areas.code             ? "the code flash"
                                           : "the data EEPROM"));
        return false;
      }
      return true;
    case FileResult::NotRegular:
      ui_.Line("Error: " + file + " is a device, FIFO or socket, not a file; give an image file.");
      return false;
    case FileResult::FormatError:
      ui_.Line("Error: " + file + ": " + status.Get());
      return false;
    case FileResult::TooLarge:
      ui_.Line("Error: " + file + ": " + kTooLargeText);
      return false;
    default:
      ui_.Line("Error: cannot open " + file + " (missing, unreadable or a folder).");
      return false;
  }
}

// A signal came. If it cut an operation short, that stopped at a frame
// boundary with the idle value on the port and the port released; Finish
// has written out what the run keeps. The exit code is the signal's.
int CommandRun::Interrupted(bool changesChip) {
  if (p_.Outcomes.StoppedOnRequest) {
    if (!changesChip)
      ui_.Line("Interrupted: the chip was not changed and nothing was saved.");
    else if (!p_.Outcomes.ChipTouched)
      ui_.Line("Interrupted before the chip was touched.");
    else
      ui_.Line("Interrupted: the chip holds a partial image; write it again.");
  }
  return 128 + signals_.Caught();
}

// Timing rules the simulated chip saw broken fail the run, and so does a
// simulated chip whose state did not reach its file. A trace cut short
// would mislead whoever reads it: it fails a run that went well otherwise.
int CommandRun::Finish(int code) {
  backend_.Flush();
  if (const std::string error = backend_.StateSaveError(); !error.empty()) {
    ui_.Line("Error: " + error);
    if (code == kExitDone) code = kExitChipFailed;
  }
  if (SimulatedChip* chip = backend_.Chip(); chip && chip->ViolationCount() != 0) {
    const auto violations = chip->Violations();
    ui_.Line("Error: the simulated chip saw " + std::to_string(chip->ViolationCount()) +
             " timing violation(s); the first: " + violations.front().what);
    code = kExitChipFailed;
  }
  if (const std::string error = backend_.TraceError(); !error.empty()) {
    ui_.Line("Error: " + error);
    if (code == kExitDone) code = kExitUsage;
  }
  return code;
}

}  // namespace torvane
