// SPDX-License-Identifier: GPL-2.0-or-later
#include "shell/CommandDispatch.h"

#include <cstdio>
#include <iterator>
#include <string>

#include "app/BridgeInstallFlow.h"
#include "app/LaunchChoices.h"
#include "core/ExtensionOptions.h"
#include "port/PortAccess.h"
#include "port/bridge/BridgeFirmwareImage.h"
#include "port/bridge/OpenBridge.h"
#include "shell/ChipView.h"
#include "shell/MainLayout.h"
#include "shell/SettingsCommands.h"

namespace torvane {
namespace {

// The status bar after a choice in the Port menu: nothing is opened until
// the next operation.
std::string PortChosenText(std::uint8_t index) {
  if (index >= std::size(kPortBases))
    return "Port: the Arduino bridge, looked for on the USB serial ports at the next operation.";
  char base[8];
  std::snprintf(base, sizeof base, "%03X", unsigned(kPortBases[index]));
  return "Port: LPT " + std::to_string(index + 1) + " (0x" + base +
         "), used from the next operation.";
}

}  // namespace

template <typename Action>
void CommandDispatch::WhileBusy(Action action) {
  job_ = Job::None;
  programmer_.BusyFlag.store(true);
  action();
  programmer_.BusyFlag.store(false);
}

void CommandDispatch::Dispatch(int id) {
  if (programmer_.BusyFlag.load()) return;
  Programmer& p = programmer_;
  switch (id) {
    case kCmdLoad:
      WhileBusy([&] { p.Files.LoadBuffer(); });
      break;
    case kCmdSaveAs:
      WhileBusy([&] { p.Files.SaveBufferAs(); });
      break;
    case kCmdQuit:
      WhileBusy([&] { window_.RequestQuit(); });
      break;
    case kCmdRead:
      job_ = Job::Read;
      ShowJobStart(false);
      p.StartRead(TickedBoxes());
      break;
    case kCmdWrite: {
      JobRequest request = p.JobRequestFor(TickedBoxes(), p.WindowPace);
      // A serial number that cannot go into this image, or a log that
      // cannot be written, refuses the Write before the chip is touched.
      if (std::string refused; !window_.PrepareProductionWrite(request, refused)) {
        p.Status.Set(refused);
        p.Ui.ShowStatus(refused);
        p.Ui.ShowErrorBox(refused);
        break;
      }
      // The marks describe this Write alone: whether it has touched the chip
      // and whether a stop cut it short.
      job_ = Job::Write;
      p.Protocol.ForgetTouches();
      p.Outcomes.StoppedOnRequest = false;
      ShowJobStart(true);
      p.StartWrite(request);
      break;
    }
    case kCmdSerialNumber:
    case kCmdLogFile:
      WhileBusy([&] { window_.EditProduction(static_cast<CommandId>(id)); });
      break;
    case kCmdProtect:
      WhileBusy([&] { p.Protect(); });
      break;
    case kCmdErase:
      EraseWithConfirmation();
      break;
    case kCmdChipAuto:
      WhileBusy([&] { DetectChip(); });
      break;
    case kCmdAutoErase:
      ToggleOption(kCmdAutoErase, Settings::AutoChipErase);
      break;
    case kCmdAutoProtect:
      ToggleOption(kCmdAutoProtect, Settings::AutoChipProtect);
      break;
    case kCmdConfirmWriting:
      ToggleOption(kCmdConfirmWriting, Settings::ConfirmWriting);
      break;
    case kCmdFullChip:
      SelectFullChip(!window_.IsMenuChecked(kCmdFullChip));
      break;
    case kCmdSaveOptions:
      WhileBusy([&] { SaveSettings(p, settingsPath_); });
      break;
    case kCmdLpt1:
    case kCmdLpt2:
    case kCmdLpt3:
    case kCmdBridge:
      if (!portChoiceIgnored_) {
        SelectPort(static_cast<std::uint8_t>(id - kCmdLpt1));
        p.Status.Set(PortChosenText(static_cast<std::uint8_t>(id - kCmdLpt1)));
        p.Ui.ShowStatus(p.Status.Get());
      }
      break;
    case kCmdInstallBridge:
      InstallBridge();
      break;
    case kCmdInfo:
      WhileBusy([&] { window_.RunAboutBox(); });
      break;
    case kCmdClear:
      WhileBusy([&] { FillImage(0x00); });
      break;
    case kCmdFill:
      WhileBusy([&] { FillImage(0xFF); });
      break;
    case kCmdView:
      WhileBusy([&] { StartHexView(); });
      break;
    case kCmdFastProgramming:
      SelectFast(!window_.IsMenuChecked(kCmdFastProgramming));
      break;
    case kCmdDriverMode:
      SelectCable(true);
      break;
    case kCmdWireMode:
      SelectCable(false);
      break;
    case kCmdCommandLineCrystal:
      if (commandLineCrystalHz_ != 0) SelectCrystalHz(commandLineCrystalHz_);
      break;
    default:  // "&Help" and anything unknown
      if (id >= kCmdCrystalFirst &&
          id < kCmdCrystalFirst + static_cast<int>(kCrystalChoicesKHz.size()))
        SelectCrystal(static_cast<std::size_t>(id - kCmdCrystalFirst));
      else if (const ChipModel* chip = ChipOfCommand(id))
        SelectChip(chip->id);
      break;
  }
}

void CommandDispatch::ShowJobStart(bool write) {
  window_.HoldJobControls(JobRunningText(write, programmer_.Chip()));
}

AreaChoice CommandDispatch::TickedBoxes() const {
  return {window_.BoxChecked(MemoryBox::Code), window_.BoxChecked(MemoryBox::Data)};
}

bool CommandDispatch::WriteChangingTheChip() const {
  return job_ == Job::Write && programmer_.BusyFlag.load() &&
         programmer_.Protocol.TouchedSinceForget();
}

void CommandDispatch::SelectPort(std::uint8_t index) {
  if (index > kBridgePortIndex) index = 0;
  window_.SetMenuChecked(static_cast<CommandId>(kCmdLpt1 + index), true);
  programmer_.SelectPort(index);
  window_.ShowConnectionFor(index == kBridgePortIndex);
}

void CommandDispatch::SelectCable(bool driver) {
  window_.SetMenuChecked(driver ? kCmdDriverMode : kCmdWireMode, true);
  programmer_.SelectCable(driver);
}

void CommandDispatch::SelectFast(bool on) {
  window_.SetMenuChecked(kCmdFastProgramming, on);
  programmer_.SelectFast(on);
}

void CommandDispatch::SelectCrystal(std::size_t index) {
  if (index >= kCrystalChoicesKHz.size()) index = 0;
  window_.SetMenuChecked(static_cast<CommandId>(kCmdCrystalFirst + index), true);
  programmer_.SelectCrystal(index);
}

void CommandDispatch::SelectCrystalHz(std::uint32_t hz) {
  if (std::size_t index = 0; MenuCrystalIndex(hz, index)) return SelectCrystal(index);
  commandLineCrystalHz_ = hz;
  window_.OfferCommandLineCrystal(hz);
  window_.SetMenuChecked(kCmdCommandLineCrystal, true);
  programmer_.SelectCrystalHz(hz);
}

void CommandDispatch::SelectFullChip(bool on) {
  Programmer& p = programmer_;
  window_.SetMenuChecked(kCmdFullChip, on);
  p.SelectFullChip(on);
  // The image has changed size and lost the bytes beyond the shared ones.
  p.Status.Set(LayoutNoticeText(p.Chip(), on));
  p.Ui.ShowStatus(p.Status.Get());
}

void CommandDispatch::ToggleOption(CommandId id, Settings::Field field) {
  const bool wasChecked = window_.IsMenuChecked(id);
  window_.SetMenuChecked(id, !wasChecked);
  programmer_.Record.Set(field, wasChecked ? 0 : 1);
}

void CommandDispatch::FillImage(std::uint8_t value) {
  programmer_.Image.FillAll(value);
}

void CommandDispatch::EraseWithConfirmation() {
  WhileBusy([&] {
    if (programmer_.Ui.AskOkCancel(EraseQuestion(programmer_.Chip()).Str())) programmer_.Erase();
  });
}

void CommandDispatch::StartHexView() {
  Programmer& p = programmer_;
  if (p.HexViewRunning.load()) {
    p.Status.Set(kHexViewRunningText);
    p.Ui.ShowStatus(p.Status.Get());
    return;
  }
  std::string error;
  if (!window_.OpenHexView(error)) {
    p.Status.Set(error);
    p.Ui.ShowStatus(p.Status.Get());
  }
}

// The board is found, asked about and written on the job's thread, as a
// Write is: the window stays live, and the progress bar shows the install.
void CommandDispatch::InstallBridge() {
  std::vector<std::uint8_t> image;
  std::string error;
  if (!loadFirmware_(image, error)) {
    WhileBusy([&] { programmer_.Ui.ShowErrorBox(error); });
    return;
  }
  Programmer& p = programmer_;
  job_ = Job::None;
  window_.HoldJobControls(kInstallRunningText);
  p.Jobs.StartTask(
      p.Job,
      [&p, &ports = *serialPorts_, image = std::move(image)] {
        InstallBridgeFirmware(ports, kBridgeAuto, image, p.TimeSource, p.Ui, p.Status);
      },
      p.TimeSource);
}

// A Torvane without the image offers nothing: the job fails as it would.
bool CommandDispatch::OfferBridgeInstall(const BridgeMiss& miss) {
  std::vector<std::uint8_t> image;
  std::string error;
  if (!loadFirmware_(image, error)) return false;
  Programmer& p = programmer_;
  return InstallBridgeFirmware(*serialPorts_, miss.port, image, p.TimeSource, p.Ui, p.Status);
}

}  // namespace torvane
