// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "app/JobRequest.h"
#include "app/Jobs.h"
#include "app/OutcomeTally.h"
#include "app/PaceChoice.h"
#include "chip/ChipOperations.h"
#include "chip/ChipProtocol.h"
#include "core/BuiltText.h"
#include "core/Clock.h"
#include "core/Settings.h"
#include "core/StatusText.h"
#include "core/UserInterface.h"
#include "image/ImageBuffer.h"
#include "image/ImageFiles.h"
#include "port/Cable.h"
#include "port/PortAccess.h"

namespace torvane {

// The erase question names the memories the chip has.
constexpr FixedText EraseQuestion(const ChipModel& chip) {
  return FixedText("This will delete all contents within the chip\n(Codemem, ") +
         (chip.HasData() ? "Datamem, " : "") + "Fuses) !\n\nAre you sure ?";
}
inline constexpr const char* kEraseQuestion =
    BuiltText<[] { return EraseQuestion(ChipModelFor(ChipId::At89s8252)); }>::kCString;
inline constexpr const char* kHexViewRunningText = "Hex-View already running !";
// The port byte of "8252.ini" that chooses the Arduino bridge, after LPT 1..3.
inline constexpr std::uint8_t kBridgePortIndex = 3;

// The program's state for one run, shared by the GUI and the command line:
// the image, the status text, the options record, the flags, the protocol
// and the operations on the cable, and the choices the next operation is
// asked to run with.
class Programmer {
 public:
  Programmer(Cable& cable, Clock& clock, UserInterface& ui);

  UserInterface& Ui;
  Clock& TimeSource;
  ImageBuffer Image;
  StatusText Status;
  Settings Record;
  std::atomic<bool> BusyFlag{false};
  std::atomic<bool> HexViewRunning{false};
  // Set from outside (a signal, the window closing) to end the running
  // operation at its next frame boundary.
  std::atomic<bool> StopRequested{false};
  OutcomeTally Outcomes;
  ChipProtocol Protocol;
  ChipOperations Operations;
  ImageFileCommands Files;
  JobContext Job;
  Worker Jobs;

  // The choices the menu or the command line made, read when an operation
  // starts. Atomics: the window changes them on its thread between jobs.
  std::atomic<std::uint16_t> PortBase{kPortBases[0]};
  std::atomic<CableVariant> Variant{CableVariant::Wire};
  // The Arduino bridge instead of the parallel-port cable.
  std::atomic<bool> Bridge{false};
  std::atomic<ChipId> ChipChoice{ChipId::At89s8252};
  // The window's fast programming and crystal (its menu, or --fast and
  // --crystal at the start). Read and changed only on the thread that starts
  // the operations; a job works with the copy in its request.
  PaceChoice WindowPace;

  const ChipModel& Chip() const { return ChipModelFor(ChipChoice.load()); }

  // An operation on chip at pace over the chosen cable: the one place where
  // a request gets its pace.
  OpRequest OpRequestFor(const PaceChoice& pace, ChipId chip) const;
  // A job over the given memories at pace, with the record's automatic steps.
  JobRequest JobRequestFor(AreaChoice areas, const PaceChoice& pace) const;
  // The signature read of --chip auto (nothing written), with the frames of
  // the table's first chip that has a signature, at the probe's pace.
  OpResult Identify(const PaceChoice& pace);
  OpRequest ChosenChipAt(const PaceChoice& pace) const {
    return OpRequestFor(pace, ChipChoice.load());
  }

  void StartRead(const JobRequest& request) { Jobs.StartWorker(Job, request, ReadJob, TimeSource); }
  void StartWrite(const JobRequest& request) {
    Jobs.StartWorker(Job, request, WriteJob, TimeSource);
  }
  // The window's Read and Write of the memories whose boxes are ticked.
  void StartRead(AreaChoice areas) { StartRead(JobRequestFor(areas, WindowPace)); }
  void StartWrite(AreaChoice areas) { StartWrite(JobRequestFor(areas, WindowPace)); }
  // Erase and Protect of the chosen chip at pace, on the calling thread; the
  // menu's at the window's pace.
  OpResult Erase(const PaceChoice& pace) { return EraseChip(Job, ChosenChipAt(pace)); }
  OpResult Protect(const PaceChoice& pace) { return ProtectChip(Job, ChosenChipAt(pace)); }
  OpResult Erase() { return Erase(WindowPace); }
  OpResult Protect() { return Protect(WindowPace); }

  // The link half of applying the record: the port base from PortIndex (an
  // index out of range becomes 0, "LPT 1") and the cable from DriverSelected.
  void ApplyLinkSettings();
  // A port or cable chosen during the run (menu or command line): the record
  // and the choice at once, nothing written to any port.
  void SelectPort(std::uint8_t index);
  void SelectCable(bool driver);
  // Fast programming or a crystal of the Crystal menu chosen in the window:
  // the record (which "Save Options" writes) and the window's pace at once.
  // A crystal from the command line need not be one of the menu's; the
  // record keeps its index then.
  void SelectFast(bool on);
  void SelectCrystal(std::size_t index);
  void SelectCrystalHz(std::uint32_t hz) { WindowPace.crystalHz = hz; }
  // The whole chip or the limited edition: the record's bit and the image's
  // layout, which keeps the bytes the two layouts share and clears the rest.
  void SelectFullChip(bool on);
  // The image's layout from the record, as read from "8252.ini": the chip's
  // sizes (for the AT89S8252 the whole chip or the limited edition).
  void ApplyImageLayout(ImageBuffer::Beyond beyond = ImageBuffer::Beyond::Clear);
  // The chip from the record's bits 5-7 (a value no chip has counts as the
  // AT89S8252 and is kept in the record), or chosen during the run: the
  // record, the choice and the image's layout at once. A chip chosen during
  // the run keeps aside the bytes its image has no room for, so that choosing
  // the earlier chip again finds them as they were.
  void ApplyChipSettings();
  void SelectChip(ChipId id);
  // Start-up: the idle levels on the chosen port. A port that cannot be
  // opened is told on the status bar, not in a box.
  void IdleThePort();

 private:
  Cable& cable_;
};

}  // namespace torvane
