// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/HeadlessRun.h"

#include <cstdio>
#include <string>
#include <utility>

#include "app/LaunchChoices.h"
#include "app/Programmer.h"
#include "app/SettingsFile.h"
#include "cli/ConsoleInterface.h"
#include "cli/FastHint.h"
#include "cli/FileChecks.h"
#include "cli/InterruptSignals.h"
#include "image/ImageCoverage.h"
#include "image/ImageFiles.h"

namespace torvane {
namespace {

class HeadlessRun {
 public:
  HeadlessRun(const LaunchOptions& options, LinkBackend& backend, const Settings::Bytes& record)
      : options_(options),
        backend_(backend),
        ui_(options.code.value_or(record[Settings::CodeBoxChecked] != 0),
            options.data.value_or(record[Settings::DataBoxChecked] != 0), options.yes),
        p_(backend.GetCable(), backend.GetClock(), ui_),
        signals_(p_.StopRequested) {
    p_.Record.Assign(record);
    ApplyLaunchChoices(options, p_);
  }

  int Run() {
    const std::string& c = options_.command;
    if (const std::string problem = TraceFileProblem(options_); !problem.empty()) {
      ui_.Line("Error: " + problem);
      return kExitUsage;
    }
    if (const int chip = ChooseChip(); chip != kExitDone) return Finish(chip);
    int code = c == "read"     ? Read()
               : c == "write"  ? Write()
               : c == "verify" ? Verify()
               : c == "erase"  ? Erase()
                               : Protect();
    code = Finish(code);
    if (signals_.Caught() != 0) return Interrupted(c == "read" || c == "verify");
    return code;
  }

 private:
  // A chip without EEPROM has no data box to tick.
  AreaChoice Areas() {
    return {ui_.IsBoxChecked(MemoryBox::Code),
            ui_.IsBoxChecked(MemoryBox::Data) && p_.Chip().HasData()};
  }

  // --chip auto: the signature read (nothing written) and the chip taken
  // from it. Then, for the chosen chip, a line that names it (not for the
  // AT89S8252 by default, whose output stays as it was), and --data refused
  // for a chip without EEPROM.
  int ChooseChip() {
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

  int DetectChip() {
    OpRequest request = p_.CurrentOpRequest();
    // The AT89S51 and AT89S52 share their frames; either reads the signature.
    request.chip = ChipId::At89s52;
    request.pace = p_.FastOn ? FastPace(p_.CrystalHz.load(), request.Chip()) : NormalPace();
    const OpResult r = p_.Operations.Identify(request);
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
    ui_.Line("Chip: " + std::string(chip->part) + " (signature " + SignatureText(r.signature) +
             ").");
    return kExitDone;
  }

  bool ChipFailed() const { return p_.Outcomes.FailureCount != 0; }
  int ChipResult() const {
    if (p_.Outcomes.PortUnavailable) return kExitUsage;
    return ChipFailed() ? kExitChipFailed : kExitDone;
  }

  // Runs a job as the window would, on the worker, and waits for its end.
  // The question before a Write is asked here, if at all, so the job asks
  // nothing.
  void RunJob(Worker::Routine job) {
    const AreaChoice areas = Areas();
    JobRequest request = p_.CurrentJobRequest(areas.code, areas.data);
    request.confirm = false;
    p_.Jobs.StartWorker(p_.Job, request, job, p_.TimeSource);
    p_.Jobs.Join();
  }

  void RunTimedJob(Worker::Routine job) {
    const std::int64_t start = backend_.GetClock().NowNs();
    RunJob(job);
    jobNs_ = backend_.GetClock().NowNs() - start;
  }

  // Only a person at a terminal is told; scripts see nothing new.
  void HintAtFastMode(bool writing) {
    if (!ui_.OnTerminal() || p_.FastOn) return;
    const std::size_t bytes = CoveredBytes(ImageCoverage(), Areas(), p_.Image).all;
    const std::string hint = FastModeHint(jobNs_, bytes, writing, p_.CrystalHz.load(), p_.Chip());
    if (!hint.empty()) ui_.Line(hint);
  }

  ImageFormat Format() const {
    if (!options_.hexForm) return ImageFormat::ByName;
    return *options_.hexForm ? ImageFormat::Hex : ImageFormat::Binary;
  }

  // A command that would write or compare nothing is refused before the chip
  // is touched.
  bool SomethingSelected() {
    const AreaChoice areas = Areas();
    if (areas.code || areas.data) return true;
    ui_.Line("Error: nothing selected: turn on --code or --data");
    return false;
  }

  bool StartTrace() {
    std::string error;
    if (backend_.OpenTrace(error)) return true;
    ui_.Line("Error: " + error);
    return false;
  }

  // A file that gives the selected memories no byte at all is refused: it
  // would only erase the chip and write fill.
  bool LoadInto(ImageBuffer& image, ImageCoverage& coverage) {
    StatusText status;
    const AreaChoice areas = Areas();
    if (!UsesHexForm(options_.file, Format())) {
      if (const std::string problem =
              BinarySizeProblem(options_.file, image.Layout(), p_.Chip().part);
          !problem.empty()) {
        ui_.Line("Error: " + problem);
        return false;
      }
    }
    switch (LoadImageFile(options_.file, areas, image, status, &coverage, Format(), true)) {
      case FileResult::Done:
        if (const std::string note = LimitedLayoutHexNote(options_.file, coverage, image);
            !note.empty() && UsesHexForm(options_.file, Format()))
          ui_.Line(note);
        if (HoldsNoDataFor(coverage, areas, image)) {
          ui_.Line("Error: " + options_.file + " holds no data for " +
                   (areas.code && areas.data ? "the code flash or the data EEPROM"
                    : areas.code             ? "the code flash"
                                             : "the data EEPROM"));
          return false;
        }
        return true;
      case FileResult::NotRegular:
        ui_.Line("Error: " + options_.file +
                 " is a device, FIFO or socket, not a file; give an image file.");
        return false;
      case FileResult::FormatError:
        ui_.Line("Error: " + options_.file + ": " + status.Get());
        return false;
      case FileResult::TooLarge:
        ui_.Line("Error: " + options_.file + ": " + kTooLargeText);
        return false;
      default:
        ui_.Line("Error: cannot open " + options_.file + " (missing, unreadable or a folder).");
        return false;
    }
  }

  int Read() {
    if (!SomethingSelected()) return kExitUsage;
    if (const std::string problem = OutputFileProblem(options_); !problem.empty()) {
      ui_.Line("Error: " + problem);
      return kExitUsage;
    }
    if (!StartTrace()) return kExitUsage;
    RunTimedJob(ReadJob);
    if (ChipFailed()) return ChipResult();
    std::string error;
    if (SaveImageFile(options_.file, Areas(), p_.Image, error, Format()) != FileResult::Done) {
      ui_.Line("Error: cannot write " + options_.file + ": " + error);
      return kExitUsage;
    }
    ui_.Line("Saved " + options_.file + ".");
    HintAtFastMode(false);
    return kExitDone;
  }

  int Write() {
    // A file seldom fills the whole image: what it does not cover is written
    // as 0xFF, the erased state, not as whatever the image held. The file is
    // read into a fresh image, so one that cannot be read changes nothing.
    ImageBuffer loaded;
    loaded.SetLayout(p_.Image.Layout());
    loaded.FillAll(0xFF);
    ImageCoverage coverage;
    if (!SomethingSelected() || !LoadInto(loaded, coverage) || !StartTrace()) return kExitUsage;
    for (std::size_t i = 0; i < loaded.Size(); ++i) p_.Image.Set(i, loaded.Get(i));
    // Asked here rather than in the job: signals reach this thread, so Ctrl-C
    // at the prompt ends the wait. The job then has nothing left to ask.
    if (p_.Record.IsOn(Settings::ConfirmWriting)) {
      if (!ui_.AskOkCancel(ConfirmWriteText(p_.Chip()))) {
        ui_.Line(ui_.QuestionRefused()
                     ? "Error: writing needs a confirmation and there is no terminal to ask: "
                       "pass --yes."
                     : "Nothing was written.");
        return kExitUsage;
      }
    }
    RunTimedJob(WriteJob);
    const int result = ChipResult();
    if (p_.FastOn) ReportFastCounts();
    if (result == kExitDone) {
      const auto [covered, all] = CoveredBytes(coverage, Areas(), p_.Image);
      std::string line = "wrote " + std::to_string(covered) + " bytes from " + options_.file;
      if (covered < all) line += "; the other " + std::to_string(all - covered) + " are 0xFF";
      ui_.Line(line);
      HintAtFastMode(true);
    }
    return result;
  }

  void ReportFastCounts() {
    const unsigned written = p_.Outcomes.Written, matched = p_.Outcomes.Matched;
    ui_.Line("Fast programming: wrote " + std::to_string(written) +
             (written == 1 ? " byte, " : " bytes, ") + std::to_string(matched) +
             " already matched.");
  }

  int Verify() {
    ImageBuffer expected;
    expected.SetLayout(p_.Image.Layout());
    ImageCoverage coverage;
    if (!SomethingSelected() || !LoadInto(expected, coverage) || !StartTrace()) return kExitUsage;
    // Only the bytes the file holds are compared, so a small program verifies
    // against a chip that holds more.
    RunJob(ReadJob);
    if (ChipFailed()) return ChipResult();
    bool differs = false;
    const AreaChoice areas = Areas();
    const ImageLayout layout = p_.Image.Layout();
    if (areas.code)
      differs |=
          Compare("code flash", expected, coverage, ImageBuffer::kCodeOffset, layout.codeSize);
    if (areas.data)
      differs |= Compare("data EEPROM", expected, coverage, layout.DataOffset(), layout.dataSize);
    const std::size_t compared = CoveredBytes(coverage, Areas(), p_.Image).covered;
    ui_.Line("Verify: compared " + std::to_string(compared) + " byte" + (compared == 1 ? "" : "s") +
             " with " + options_.file + ".");
    if (!differs) ui_.Line("The chip matches " + options_.file + ".");
    return differs ? kExitChipFailed : kExitDone;
  }

  // Reports the first difference and the count; true when there is one.
  bool Compare(const char* name, const ImageBuffer& expected, const ImageCoverage& coverage,
               std::size_t offset, std::size_t count) {
    std::size_t differ = 0, first = 0;
    for (std::size_t a = 0; a < count; ++a) {
      if (coverage.Covers(offset + a) && p_.Image.Get(offset + a) != expected.Get(offset + a)) {
        if (differ++ == 0) first = a;
      }
    }
    if (differ == 0) return false;
    char text[160];
    std::snprintf(
        text, sizeof text,
        "Verify: %s differs at address %zu (0x%04zX): chip 0x%02X, file 0x%02X; %zu byte%s differ.",
        name, first, first, p_.Image.Get(offset + first), expected.Get(offset + first), differ,
        differ == 1 ? "" : "s");
    ui_.Line(text);
    bool blank = true;
    for (std::size_t a = 0; a < count && blank; ++a) blank = p_.Image.Get(offset + a) == 0xFF;
    if (blank)
      ui_.Line("Verify: the chip's " + std::string(name) +
               " reads as blank (all 0xFF); a protected chip reads back this way.");
    return true;
  }

  int Erase() {
    if (!StartTrace()) return kExitUsage;
    if (options_.confirm.value_or(false) && !ui_.AskOkCancel(kEraseQuestion)) {
      ui_.Line(ui_.QuestionRefused() ? "Error: no terminal to confirm the erase: pass --yes."
                                     : "Nothing was erased.");
      return kExitUsage;
    }
    p_.Erase();
    return ChipResult();
  }

  int Protect() {
    if (!StartTrace()) return kExitUsage;
    p_.Protect();
    return ChipResult();
  }

  // A signal came. If it cut an operation short, that stopped at a frame
  // boundary with the idle value on the port and the port released; Finish
  // has written out what the run keeps. The exit code is the signal's.
  int Interrupted(bool onlyRead) {
    if (p_.Outcomes.StoppedOnRequest) {
      if (onlyRead)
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
  int Finish(int code) {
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

  const LaunchOptions& options_;
  LinkBackend& backend_;
  ConsoleInterface ui_;
  Programmer p_;
  InterruptSignals signals_;
  std::int64_t jobNs_ = 0;
};

}  // namespace

int RunHeadless(const LaunchOptions& options, LinkBackend& backend) {
  if (const std::string note = UnreadableSettingsNote(kSettingsFileName); !note.empty())
    std::fprintf(stderr, "%s\n", note.c_str());
  HeadlessRun run(options, backend, LoadSettingsFile(kSettingsFileName));
  return run.Run();
}

}  // namespace torvane
