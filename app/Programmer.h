#pragma once

#include <atomic>
#include <cstdint>

#include "app/Jobs.h"
#include "chip/ChipOperations.h"
#include "chip/ChipProtocol.h"
#include "chip/PortLink.h"
#include "core/Settings.h"
#include "core/StatusText.h"
#include "core/UserInterface.h"
#include "image/ImageBuffer.h"
#include "image/ImageFiles.h"

namespace torvane {

inline constexpr const char* kEraseQuestion =
    "This will delete all contents within the chip\n(Codemem, Datamem, Fuses) !\n\nAre you sure ?";
inline constexpr const char* kHexViewRunningText = "Hex-View already running !";

// The program's state for one run, shared by the GUI and the command line:
// the image, the status text, the options record, the flags, the link and
// the operations on top of it.
class Programmer {
 public:
  Programmer(PortAccess& port, Clock& clock, UserInterface& ui);

  UserInterface& Ui;
  ImageBuffer Image;
  StatusText Status;
  Settings Record;
  std::atomic<bool> BusyFlag{false};
  std::atomic<std::uint8_t> HexViewRunning{0};
  PortLink Link;
  ChipProtocol Protocol;
  ChipOperations Operations;
  ImageFileCommands Files;
  JobContext Job;
  Worker Jobs;

  void StartRead() { Jobs.StartWorker(Job, ReadJob); }
  void StartWrite() { Jobs.StartWorker(Job, WriteJob); }

  // The link half of applying the record: PortBase from PortIndex (an index
  // out of range becomes 0, "LPT 1") and ConnectionMode from DriverSelected.
  void ApplyLinkSettings();
  // A port or cable chosen during the run (menu or command line): the record
  // and the link at once, nothing written to any port.
  void SelectPort(std::uint8_t index);
  void SelectCable(bool driver);
  // Fast programming from the record (bit and crystal index), or chosen
  // during the run: the record and the operations at once. A crystal from
  // the command line need not be one of the menu's; the record keeps its
  // index then.
  void ApplyFastSettings();
  void SelectFast(bool on);
  void SelectCrystal(std::size_t index);
  void SelectCrystalHz(std::uint32_t hz) { Operations.Fast.CrystalHz = hz; }
  // The whole chip or the limited edition: the record's bit and the image's
  // layout, which keeps the bytes the two layouts share and clears the rest.
  void SelectFullChip(bool on);
  // The image's layout from the record, as read from "8252.ini".
  void ApplyImageLayout();
  // Start-up: the idle value into the chosen port's data register. A port
  // that cannot be opened is told on the status bar, not in a box.
  void IdleThePort();
};

}  // namespace torvane
