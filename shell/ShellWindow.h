// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <string>

#include "app/JobRequest.h"
#include "core/ChipModel.h"
#include "core/UserInterface.h"
#include "shell/CommandIds.h"

namespace torvane {

// What the command dispatcher needs from the main window beyond the user
// interface seam. Every call happens on the GUI thread.
class ShellWindow {
 public:
  virtual ~ShellWindow() = default;

  virtual bool IsMenuChecked(CommandId id) const = 0;
  // Checking a port or cable item clears the other items of its group.
  virtual void SetMenuChecked(CommandId id, bool checked) = 0;
  virtual void SetBoxChecked(MemoryBox box, bool checked) = 0;
  virtual bool BoxChecked(MemoryBox box) const = 0;
  // Adds kCmdCommandLineCrystal to the crystal choices, or renames it.
  virtual void OfferCommandLineCrystal(std::uint32_t hz) = 0;
  // The chip box names the chip; a chip without EEPROM has its Data box off
  // and disabled.
  virtual void ShowChip(const ChipModel& chip) = 0;
  // A Read or Write job starts: the buttons and menu items of kJobCommands
  // are disabled until BusyFlag falls, and the status bar shows runningText
  // until the job's own texts follow (a job that ends without one, as a
  // Write whose question is cancelled, leaves the text from before).
  virtual void HoldJobControls(const std::string& runningText) = 0;
  // The Connection items for the cable chosen: the Arduino bridge has its
  // own wires, so Driver Mode does not apply to it and says so.
  virtual void ShowConnectionFor(bool bridge) = 0;
  // Makes the Qt event loop exit; the window stays as it is.
  virtual void RequestQuit() = 0;
  // Runs the about box until it is closed.
  virtual void RunAboutBox() = 0;
  // Opens the Hex-View window; false with a reason when it cannot be made.
  virtual bool OpenHexView(std::string& error) = 0;
  // "Serial number…" or "Log file…": the dialog, then the status bar's next
  // number. A window without production runs has neither.
  virtual void EditProduction(CommandId) {}
  // Gives a Write its production run, if one is chosen; false with the
  // reason when the Write is refused before the chip is touched.
  virtual bool PrepareProductionWrite(JobRequest&, std::string&) { return true; }
};

}  // namespace torvane
