// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/production/ProductionSetup.h"
#include "port/gpio/GpioLines.h"
#include "sim/SimulatedChip.h"

namespace torvane {

// The boards named by --bridge, in order. Made, copied and ended out of
// line: inlined into the options' own constructor, g++ 12 warns that their
// optional strings may be used uninitialized where a test sets one.
class BoardNames {
 public:
  BoardNames();
  BoardNames(const BoardNames& other);
  BoardNames& operator=(const BoardNames& other);
  ~BoardNames();

  std::vector<std::string> list;
};

// What the command line asked for. The GUI uses the link part; the headless
// commands use all of it. Unset optionals fall back to "8252.ini".
struct LaunchOptions {
  // Link. --access: each value is a row of the cable table (app/CableTable.h).
  enum class Access { Ppdev, Direct, Gpio, Bridge };
  Access access = Access::Ppdev;
  std::optional<GpioLines> gpio;  // --gpio, for --access gpio
  std::string bridge = "auto";    // --bridge PORT, for --access bridge
  // Every --bridge given: more than one, or "all", runs the command on each
  // board at once.
  BoardNames bridges;
  std::optional<int> portIndex;           // 0..2 from lpt1..lpt3
  std::optional<std::string> portDevice;  // an explicit /dev/parportN
  std::optional<bool> driverCable;        // --cable driver|wire
  bool simulate = false;
  std::string simState;  // file that keeps the simulated chip's contents
  bool simTime = false;  // virtual time with the simulated chip
  SimFaults simFaults;
  std::string simSocket;               // --sim-socket: the file that works the chip's socket
  SimBoard simBoard;                   // --sim-crystal, --sim-write-ms
  ChipId simChip = ChipId::At89s8252;  // --sim-chip: the chip in the simulated socket
  std::optional<std::string> traceFile;

  // Headless commands: "read", "write", "verify", "erase", "protect"; empty
  // for the GUI.
  std::string command;
  std::string file;
  std::optional<bool> hexForm;  // --format hex|bin instead of the file's name
  std::optional<bool> code, data, erase, protect, confirm;
  // Fast programming: --fast / --no-fast and the target's crystal.
  std::optional<bool> fast;
  std::optional<std::uint32_t> crystalHz;
  // The whole chip (8 KB flash, 2 KB EEPROM); the window follows it too.
  std::optional<bool> fullChip;
  // --chip: the chip to program; chipAuto for --chip auto, which reads the
  // signature first and takes the chip from it.
  std::optional<ChipId> chip;
  bool chipAuto = false;
  // --repeat: one chip after another until Ctrl+C.
  bool repeat = false;
  bool yes = false;
  bool help = false;
  bool version = false;
  // A write's serial number and log (--serial..., --log, --log-format).
  ProductionSetup production;
};

}  // namespace torvane
