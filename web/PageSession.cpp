// SPDX-License-Identifier: GPL-2.0-or-later
#include "web/PageSession.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "app/OperationReports.h"
#include "app/VerifyDifferences.h"
#include "core/VisibleText.h"
#include "port/bridge/BridgeErrors.h"
#include "web/BridgeInstall.h"
#include "web/WebSerialPorts.h"

namespace torvane {
namespace {

// Where a loaded or saved file sits for the image's file code, which reads
// and writes files by name.
const std::string kFileFolder = "/torvane/files/";

void ResetTally(OutcomeTally& tally) {
  tally.OperationFailed = false;
  tally.FailureCount = 0;
  tally.PortUnavailable = false;
  tally.ChipTouched = false;
  tally.StoppedOnRequest = false;
  tally.Written = 0;
  tally.Matched = 0;
}

// The command line's way of putting the firmware on a board (avrdude and a
// file) becomes the page's own button.
std::string AdviceForThePage(std::string text) {
  const std::string hint = BridgeFlashHint(ChosenWebSerialPath());
  if (const std::size_t at = text.find(hint); at != std::string::npos)
    text.replace(at, hint.size(), "Put the bridge firmware on it with Install bridge firmware.");
  return text;
}

std::string Plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + (n == 1 ? one : many);
}

}  // namespace

PageSession::PageSession() {
  std::string error;
  idle_ = MakeSimulatedLink(error);
  NewProgrammer(idle_->GetCable(), idle_->GetClock());
}

void PageSession::NewProgrammer(Cable& cable, Clock& clock) {
  std::vector<std::uint8_t> bytes;
  ChipId chip = ChipId::At89s8252;
  if (p_) {
    bytes = p_->Image.Contents();
    chip = p_->ChipChoice.load();
  }
  p_ = std::make_unique<Programmer>(cable, clock, ui_);
  p_->SelectFullChip(fullChip_);
  p_->SelectChip(chip);
  if (bytes.size() == p_->Image.Size())
    for (std::size_t i = 0; i < bytes.size(); ++i) p_->Image.Set(i, bytes[i]);
}

bool PageSession::UseSimulatedChip() {
  std::string error;
  auto link = MakeSimulatedLink(error);
  if (!link) {
    ui_.Line("Error: " + error);
    return false;
  }
  link_ = std::move(link);
  NewProgrammer(link_->GetCable(), link_->GetClock());
  ui_.Connection("Simulated chip (virtual time): its contents stay in this browser.");
  return true;
}

bool PageSession::ConnectBridge() {
  Disconnect();
  connectStop_ = false;
  busy_ = true;
  std::string description, error;
  auto link = MakeBridgeLink(description, error, &connectStop_);
  busy_ = false;
  if (!link) {
    ui_.Line("Error: " + OneLine(AdviceForThePage(error)));
    ui_.Connection("Not connected.");
    return false;
  }
  link_ = std::move(link);
  NewProgrammer(link_->GetCable(), link_->GetClock());
  p_->Bridge = true;
  ui_.Line(description);
  ui_.Connection(description);
  return true;
}

void PageSession::Disconnect() {
  if (!link_) return;
  NewProgrammer(idle_->GetCable(), idle_->GetClock());
  link_.reset();
  ui_.Connection("Not connected.");
}

int PageSession::InstallFirmware() {
  Disconnect();
  busy_ = true;
  const InstallOutcome outcome = InstallCarriedFirmware(ui_);
  busy_ = false;
  ui_.Line(outcome.result == InstallResult::Done ? outcome.text : "Error: " + outcome.text);
  return static_cast<int>(outcome.result);
}

void PageSession::Stop() {
  connectStop_ = true;
  p_->StopRequested = true;
}

void PageSession::SelectLayout(const ChipModel* chip, bool fullChip) {
  // Only a change: choosing the layout again clears what lies beyond it.
  if (fullChip != fullChip_) {
    fullChip_ = fullChip;
    p_->SelectFullChip(fullChip);
  }
  if (chip) p_->SelectChip(chip->id);
}

AreaChoice PageSession::Areas(const PageChoices& choices) const {
  return {choices.code, choices.data && p_->Chip().HasData()};
}

int PageSession::Run(PageCommand command, const PageChoices& choices) {
  if (!link_) {
    ui_.Line("Error: no chip to work on: choose Connect (the Arduino bridge) or Simulated chip.");
    return kPageUsage;
  }
  busy_ = true;
  p_->StopRequested = false;
  ResetTally(p_->Outcomes);
  int code = ChooseChip(choices);
  if (code == kPageDone) {
    switch (command) {
      case PageCommand::Read:
        code = RunJob(ReadJob, choices);
        if (code == kPageDone) file_.clear();
        break;
      case PageCommand::Write:
        code = Write(choices);
        break;
      case PageCommand::Verify:
        code = Verify(choices);
        break;
      case PageCommand::Erase:
        // The window's question, unless asking is switched off.
        if (choices.confirm && !ui_.AskOkCancel(EraseQuestion(p_->Chip()).Str())) {
          ui_.Line("Nothing was erased.");
          code = kPageUsage;
          break;
        }
        p_->Erase(choices.pace);
        code = p_->Outcomes.FailureCount != 0 ? kPageChipFailed : kPageDone;
        break;
      case PageCommand::Protect:
        p_->Protect(choices.pace);
        code = p_->Outcomes.FailureCount != 0 ? kPageChipFailed : kPageDone;
        break;
    }
  }
  code = Finish(code);
  if (p_->Outcomes.StoppedOnRequest) {
    const bool changes = command != PageCommand::Read && command != PageCommand::Verify;
    ui_.Line(!changes ? "Stopped: the chip was not changed."
             : !p_->Outcomes.ChipTouched
                 ? "Stopped before the chip was touched."
                 : "Stopped: the chip holds a partial image; write it again.");
    if (code == kPageDone) code = kPageChipFailed;
  }
  // A bridge whose port failed (unplugged, reset) is let go: the next job
  // asks for Connect again rather than failing on a dead port.
  if (link_->IsBridge() && p_->Outcomes.PortUnavailable) Disconnect();
  busy_ = false;
  return code;
}

// A chip named in the page is taken as it is; auto reads the signature
// (nothing written) and takes the chip from it, as --chip auto does.
int PageSession::ChooseChip(const PageChoices& choices) {
  SelectLayout(choices.chip, choices.fullChip);
  if (choices.chip) {
    link_->PutChip(*choices.chip);
    return kPageDone;
  }
  const OpResult r = p_->Identify(choices.pace);
  p_->Outcomes.Add(r);
  if (!r.portError.empty()) ui_.Line("Error: " + OneLine(r.portError));
  if (r.outcome == OpOutcome::PortFailed) return kPageUsage;
  if (r.outcome == OpOutcome::Stopped) return kPageChipFailed;
  if (r.outcome == OpOutcome::NoAnswer) {
    ui_.Line(
        "Error: auto: no chip answered as an AT89S51/52, so no signature could be read. An "
        "AT89S8252 has no signature to read: choose the AT89S8252 (or the chip's name).");
    return kPageChipFailed;
  }
  const ChipModel* chip = ChipModelWithSignature(r.signature);
  if (chip == nullptr) {
    ui_.Line(r.signatureLocked
                 ? "Error: auto: the chip's lock bits hide its signature (lock mode 3 or 4); "
                   "choose the chip's name (an erase clears the lock bits)."
                 : "Error: auto: the chip's signature " + SignatureText(r.signature) +
                       " is none Torvane knows; choose the chip's name.");
    return kPageChipFailed;
  }
  p_->SelectChip(chip->id);
  ui_.Line("Chip: " + std::string(chip->part) + " (signature " + SignatureText(r.signature) + ").");
  return kPageDone;
}

int PageSession::RunJob(Worker::Routine routine, const PageChoices& choices) {
  const AreaChoice areas = Areas(choices);
  if (!areas.code && !areas.data) {
    ui_.Line("Error: nothing selected: turn on Code or Data");
    return kPageUsage;
  }
  JobRequest request;
  request.code = areas.code;
  request.data = areas.data;
  request.erase = choices.erase;
  request.protect = choices.protect;
  request.confirm = choices.confirm;
  request.op = p_->ChosenChipAt(choices.pace);
  // The job runs here, not on a worker thread: the page has one thread, and
  // the job gives it back at each wait.
  p_->BusyFlag = true;
  p_->TimeSource.JobStarted();
  routine(p_->Job, request);
  if (p_->Outcomes.PortUnavailable) return kPageUsage;
  return p_->Outcomes.FailureCount != 0 ? kPageChipFailed : kPageDone;
}

int PageSession::Write(const PageChoices& choices) {
  const int code = RunJob(WriteJob, choices);
  if (code != kPageDone || p_->Outcomes.StoppedOnRequest) return code;
  if (choices.pace.fast)
    ui_.Line("Fast programming: wrote " + Plural(p_->Outcomes.Written, " byte, ", " bytes, ") +
             std::to_string(p_->Outcomes.Matched) + " already matched.");
  if (!file_.empty()) {
    const auto [covered, all] = CoveredBytes(coverage_, Areas(choices), p_->Image);
    std::string line = "wrote " + std::to_string(covered) + " bytes from " + file_;
    if (covered < all) line += "; the other " + std::to_string(all - covered) + " are 0xFF";
    ui_.Line(line);
  }
  return code;
}

// The chip read into the image and compared with the file's bytes; the
// file's image comes back afterwards, ready for a Write.
int PageSession::Verify(const PageChoices& choices) {
  if (file_.empty()) {
    ui_.Line("Error: nothing to verify against: load a file first.");
    return kPageUsage;
  }
  const std::vector<std::uint8_t> expected = p_->Image.Contents();
  const int code = RunJob(ReadJob, choices);
  if (code == kPageDone && !p_->Outcomes.StoppedOnRequest) {
    ImageBuffer chip;
    chip.SetLayout(p_->Image.Layout());
    for (std::size_t i = 0; i < expected.size(); ++i) chip.Set(i, p_->Image.Get(i));
    for (std::size_t i = 0; i < expected.size(); ++i) p_->Image.Set(i, expected[i]);
    const AreaChoice areas = Areas(choices);
    const ImageLayout layout = p_->Image.Layout();
    bool differs = false;
    if (areas.code)
      differs |= Compare("code flash", chip, ImageBuffer::kCodeOffset, layout.codeSize);
    if (areas.data) differs |= Compare("data EEPROM", chip, layout.DataOffset(), layout.dataSize);
    const std::size_t compared = CoveredBytes(coverage_, areas, p_->Image).covered;
    ui_.Line("Verify: compared " + Plural(compared, " byte", " bytes") + " with " + file_ + ".");
    if (!differs) ui_.Line("The chip matches " + file_ + ".");
    return differs ? kPageChipFailed : kPageDone;
  }
  for (std::size_t i = 0; i < expected.size(); ++i) p_->Image.Set(i, expected[i]);
  return code;
}

bool PageSession::Compare(const char* name, const ImageBuffer& chip, std::size_t offset,
                          std::size_t count) {
  const std::string text = FirstDifferenceText(name, chip, p_->Image, coverage_, offset, count);
  if (text.empty()) return false;
  ui_.Line(text);
  return true;
}

// The simulated chip keeps its contents and holds the program to the
// timing rules: either failing fails the job, as on the command line.
int PageSession::Finish(int code) {
  p_->TimeSource.JobEnded();
  if (const std::string error = link_->AfterJob(); !error.empty()) {
    ui_.Line("Error: " + error);
    if (code == kPageDone) code = kPageChipFailed;
  }
  return code;
}

int PageSession::Load(const std::string& name, const std::vector<std::uint8_t>& bytes,
                      const PageChoices& choices) {
  SelectLayout(choices.chip, choices.fullChip);
  mkdir("/torvane", 0700);
  mkdir(kFileFolder.c_str(), 0700);
  const std::string path = kFileFolder + name;
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  // As a Write on the command line loads it: what the file does not cover
  // is 0xFF, the erased state, and a file that cannot be read changes
  // nothing.
  ImageBuffer loaded;
  loaded.SetLayout(p_->Image.Layout());
  loaded.FillAll(0xFF);
  ImageCoverage coverage;
  StatusText status;
  const AreaChoice areas = Areas(choices);
  const FileResult result =
      LoadImageFile(path, areas, loaded, status, &coverage, ImageFormat::ByName, true);
  std::remove(path.c_str());
  switch (result) {
    case FileResult::Done:
      break;
    case FileResult::FormatError:
      ui_.Line("Error: " + name + ": " + status.Get());
      return kPageUsage;
    case FileResult::TooLarge:
      ui_.Line("Error: " + name + ": " + kTooLargeText);
      return kPageUsage;
    default:
      ui_.Line("Error: cannot open " + name + ".");
      return kPageUsage;
  }
  if (HoldsNoDataFor(coverage, areas, loaded)) {
    ui_.Line("Error: " + name + " holds no data for " +
             (areas.code && areas.data ? "the code flash or the data EEPROM"
              : areas.code             ? "the code flash"
                                       : "the data EEPROM"));
    return kPageUsage;
  }
  for (std::size_t i = 0; i < loaded.Size(); ++i) p_->Image.Set(i, loaded.Get(i));
  file_ = name;
  coverage_ = coverage;
  ui_.Line("Loaded " + name + ": " +
           Plural(CoveredBytes(coverage, areas, loaded).covered, " byte.", " bytes."));
  return kPageDone;
}

std::vector<std::uint8_t> PageSession::Save(bool hex, const PageChoices& choices) {
  mkdir("/torvane", 0700);
  mkdir(kFileFolder.c_str(), 0700);
  const std::string path = kFileFolder + (hex ? "image.hex" : "image.bin");
  std::string error;
  if (SaveImageFile(path, Areas(choices), p_->Image, error,
                    hex ? ImageFormat::Hex : ImageFormat::Binary) != FileResult::Done) {
    ui_.Line("Error: cannot save the image: " + error);
    return {};
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
  std::remove(path.c_str());
  return bytes;
}

}  // namespace torvane
