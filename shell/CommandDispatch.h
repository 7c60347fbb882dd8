// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/Programmer.h"
#include "app/SettingsFile.h"
#include "port/bridge/BridgeFirmwareImage.h"
#include "port/bridge/OpenBridge.h"
#include "port/bridge/SerialPorts.h"
#include "shell/ShellWindow.h"

namespace torvane {

// The main window's commands. Every command is dropped while BusyFlag is set;
// the ones that do work hold it while they run.
class CommandDispatch {
 public:
  CommandDispatch(Programmer& programmer, ShellWindow& window)
      : programmer_(programmer), window_(window) {}

  void Dispatch(int id);

  // A port or cable choice: the menu mark and the link state at once, nothing
  // written to any port. The command line's choices go the same way.
  void SelectPort(std::uint8_t index);
  void SelectCable(bool driver);
  // Fast programming and the target's crystal (an index into the menu's
  // choices), with their menu marks.
  void SelectFast(bool on);
  void SelectCrystal(std::size_t index);
  // --crystal: a crystal the menu offers is chosen as the menu would; any
  // other becomes a choice of its own, marked, so the menu shows the one in
  // use.
  void SelectCrystalHz(std::uint32_t hz);
  // The whole chip or the limited edition: the mark, the record's bit and the
  // image's layout, the capacity on the status bar and a repainted viewer.
  void SelectFullChip(bool on);
  // Where "Save &Options" writes: the settings file the start read, whatever
  // folder the file dialogs have made current since.
  void SetSettingsPath(std::string path) { settingsPath_ = std::move(path); }
  // A Write job runs, and since its start it has driven the chip's lines.
  bool WriteChangingTheChip() const;
  // The chip: its menu mark, the record's bits, the image's sizes, the chip
  // box and the Data box.
  void SelectChip(ChipId id);
  // Options -> Chip -> Auto: the signature read at once, at a pace every
  // chip stands, and the chip it names chosen as its item would be; the
  // status bar says what was found, or why nothing was.
  void DetectChip();
  // The cable is not on a parallel port: the LPT items do nothing.
  void IgnorePortChoice() { portChoiceIgnored_ = true; }
  // Options -> Port -> Install bridge firmware…: the firmware onto the one
  // Uno or Nano plugged in, after a question (BridgeInstallFlow).
  void InstallBridge();
  // On the job's thread, when the bridge's opening found a board of miss
  // that could take the firmware: the same question and install as the
  // menu's, on that board; true when the firmware runs.
  bool OfferBridgeInstall(const BridgeMiss& miss);
  // The serial ports the install looks at and the image it writes: the
  // machine's and this build's, fakes in tests.
  using FirmwareLoader = bool (*)(std::vector<std::uint8_t>& image, std::string& error);
  void SetBridgeInstallSources(SerialSystem& ports, FirmwareLoader load) {
    serialPorts_ = &ports;
    loadFirmware_ = load;
  }

 private:
  // The memories a Read or Write covers: the ticked Code and Data boxes.
  AreaChoice TickedBoxes() const;
  // Before a Read or Write job starts: its controls held, its name shown.
  void ShowJobStart(bool write);
  void ToggleOption(CommandId id, Settings::Field field);
  void FillImage(std::uint8_t value);
  void EraseWithConfirmation();
  void StartHexView();
  // Runs action with BusyFlag held.
  template <typename Action>
  void WhileBusy(Action action);

  Programmer& programmer_;
  ShellWindow& window_;
  SerialSystem* serialPorts_ = &SystemSerialPorts();
  FirmwareLoader loadFirmware_ = LoadBridgeFirmwareImage;
  bool portChoiceIgnored_ = false;
  std::string settingsPath_ = kSettingsFileName;
  std::uint32_t commandLineCrystalHz_ = 0;
  // The job BusyFlag stands for while it is set.
  enum class Job { None, Read, Write } job_ = Job::None;
};

}  // namespace torvane
