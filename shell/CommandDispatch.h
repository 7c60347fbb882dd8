#pragma once

#include <cstdint>

#include "app/Programmer.h"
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
  // The whole chip or the limited edition: the mark, the record's bit and the
  // image's layout, the capacity on the status bar and a repainted viewer.
  void SelectFullChip(bool on);
  // The chip: its menu mark, the record's bits, the image's sizes, the chip
  // box and the Data box.
  void SelectChip(ChipId id);
  // The cable is not on a parallel port: the LPT items do nothing.
  void IgnorePortChoice() { portChoiceIgnored_ = true; }

 private:
  void ToggleOption(CommandId id, Settings::Field field);
  void FillImage(std::uint8_t value);
  void EraseWithConfirmation();
  void StartHexView();
  // Runs action with BusyFlag held.
  template <typename Action>
  void WhileBusy(Action action);

  Programmer& programmer_;
  ShellWindow& window_;
  bool portChoiceIgnored_ = false;
};

}  // namespace torvane
