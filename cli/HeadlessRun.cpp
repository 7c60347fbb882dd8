#include "cli/HeadlessRun.h"

#include <cstdio>
#include <string>
#include <utility>

#include "app/Programmer.h"
#include "app/SettingsFile.h"
#include "cli/ConsoleInterface.h"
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
        p_(backend.Port(), backend.GetClock(), ui_) {
    p_.Record.Assign(record);
    if (options.fullChip)
      p_.SelectFullChip(*options.fullChip);
    else
      p_.ApplyImageLayout();
    p_.ApplyLinkSettings();
    backend.FollowLink(p_.Link);
    // Command-line choices act like menu choices: in memory only.
    if (options.portIndex) p_.SelectPort(static_cast<std::uint8_t>(*options.portIndex));
    if (options.driverCable) p_.SelectCable(*options.driverCable);
    if (options.erase) p_.Record.Set(Settings::AutoChipErase, *options.erase ? 1 : 0);
    if (options.protect) p_.Record.Set(Settings::AutoChipProtect, *options.protect ? 1 : 0);
    if (options.confirm) p_.Record.Set(Settings::ConfirmWriting, *options.confirm ? 1 : 0);
    if (options.fast) p_.SelectFast(*options.fast);
    if (options.crystalHz) p_.SelectCrystalHz(*options.crystalHz);
  }

  int Run() {
    const std::string& c = options_.command;
    int code = c == "read"     ? Read()
               : c == "write"  ? Write()
               : c == "verify" ? Verify()
               : c == "erase"  ? Erase()
                               : Protect();
    return Finish(code);
  }

 private:
  AreaChoice Areas() {
    return {ui_.IsBoxChecked(MemoryBox::Code), ui_.IsBoxChecked(MemoryBox::Data)};
  }

  bool ChipFailed() const { return p_.Protocol.FailureCount != 0; }
  int ChipResult() const {
    if (p_.Protocol.PortUnavailable) return kExitUsage;
    return ChipFailed() ? kExitChipFailed : kExitDone;
  }

  // Runs a job as the window would, on the worker, and waits for its end.
  void RunJob(void (*job)(JobContext&)) {
    p_.Jobs.StartWorker(p_.Job, job);
    p_.Jobs.Join();
  }

  // The selected areas' bytes: those the file covers, and all of them.
  std::pair<std::size_t, std::size_t> CoveredOfSelected(const ImageCoverage& coverage) {
    const AreaChoice areas = Areas();
    const ImageLayout layout = p_.Image.Layout();
    std::size_t covered = 0, all = 0;
    if (areas.code) {
      covered += coverage.CountIn(ImageBuffer::kCodeOffset, layout.codeSize);
      all += layout.codeSize;
    }
    if (areas.data) {
      covered += coverage.CountIn(layout.DataOffset(), layout.dataSize);
      all += layout.dataSize;
    }
    return {covered, all};
  }

  bool LoadInto(ImageBuffer& image, ImageCoverage* coverage = nullptr) {
    StatusText status;
    switch (LoadImageFile(options_.file, Areas(), image, status, coverage)) {
      case FileResult::Done:
        return true;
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
    RunJob(ReadJob);
    if (ChipFailed()) return ChipResult();
    std::string error;
    if (SaveImageFile(options_.file, Areas(), p_.Image, error) != FileResult::Done) {
      ui_.Line("Error: cannot write " + options_.file + ": " + error);
      return kExitUsage;
    }
    ui_.Line("Saved " + options_.file + ".");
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
    if (!LoadInto(loaded, &coverage)) return kExitUsage;
    for (std::size_t i = 0; i < loaded.Size(); ++i) p_.Image.Set(i, loaded.Get(i));
    RunJob(WriteJob);
    if (ui_.QuestionRefused()) {
      ui_.Line("Error: writing needs a confirmation and there is no terminal to ask: pass --yes.");
      return kExitUsage;
    }
    if (ui_.QuestionDeclined()) {
      ui_.Line("Nothing was written.");
      return kExitUsage;
    }
    const int result = ChipResult();
    if (p_.Operations.Fast.On) ReportFastCounts();
    if (result == kExitDone) {
      const auto [covered, all] = CoveredOfSelected(coverage);
      std::string line = "wrote " + std::to_string(covered) + " bytes from " + options_.file;
      if (covered < all) line += "; the other " + std::to_string(all - covered) + " are 0xFF";
      ui_.Line(line);
    }
    return result;
  }

  void ReportFastCounts() {
    const FastMode& fast = p_.Operations.Fast;
    const unsigned written = fast.Written, matched = fast.Matched;
    ui_.Line("Fast programming: wrote " + std::to_string(written) +
             (written == 1 ? " byte, " : " bytes, ") + std::to_string(matched) +
             " already matched.");
  }

  int Verify() {
    ImageBuffer expected;
    expected.SetLayout(p_.Image.Layout());
    ImageCoverage coverage;
    if (!LoadInto(expected, &coverage)) return kExitUsage;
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
    const std::size_t compared = CoveredOfSelected(coverage).first;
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
    if (options_.confirm.value_or(false) && !ui_.AskOkCancel(kEraseQuestion)) {
      ui_.Line(ui_.QuestionRefused() ? "Error: no terminal to confirm the erase: pass --yes."
                                     : "Nothing was erased.");
      return kExitUsage;
    }
    p_.Operations.EraseChip();
    return ChipResult();
  }

  int Protect() {
    p_.Operations.ProtectChip();
    return ChipResult();
  }

  // Timing rules the simulated chip saw broken fail the run.
  int Finish(int code) {
    backend_.Flush();
    if (SimulatedChip* chip = backend_.Chip(); chip && chip->ViolationCount() != 0) {
      const auto violations = chip->Violations();
      ui_.Line("Error: the simulated chip saw " + std::to_string(chip->ViolationCount()) +
               " timing violation(s); the first: " + violations.front().what);
      return kExitChipFailed;
    }
    return code;
  }

  const LaunchOptions& options_;
  LinkBackend& backend_;
  ConsoleInterface ui_;
  Programmer p_;
};

}  // namespace

int RunHeadless(const LaunchOptions& options, LinkBackend& backend) {
  HeadlessRun run(options, backend, LoadSettingsFile(kSettingsFileName));
  return run.Run();
}

}  // namespace torvane
