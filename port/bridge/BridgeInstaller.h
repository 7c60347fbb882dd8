// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "core/UserInterface.h"
#include "port/bridge/SerialPorts.h"

namespace torvane {

// What an install came to. The values are the command's exit codes.
enum class InstallResult {
  Done = 0,
  Refused = 1,  // the board refused, is no ATmega328P, or read back other bytes
  NoBoard = 2,  // no port, or no bootloader answered on it
};

struct InstallOutcome {
  InstallResult result = InstallResult::NoBoard;
  std::string text;             // for the user: what happened, or what to check
  std::string firmwareVersion;  // the hello's, once the new firmware said it
  std::uint32_t bootloaderBaud = 0;
};

// The rates the Arduino bootloaders listen at, tried in this order:
// optiboot (the Uno, newer Nanos), then the older ATmegaBOOT (older Nanos).
inline constexpr std::uint32_t kBootloaderBauds[] = {115200, 57600};

// The ATmega328P's flash as its bootloader writes it.
inline constexpr std::size_t kAvrPageSize = 128;
inline constexpr std::size_t kAvrApplicationSize = 32768 - 2048;  // below the largest boot section

// Puts a firmware image on an Arduino through the board's own bootloader
// (STK500 version 1): resets the board into it at each of its rates until
// one answers, checks that the chip is an ATmega328P, writes the pages, reads
// them back, leaves the bootloader and waits for the new firmware's hello.
// The line comes from open, which is asked again for each rate: opening a
// port raises DTR, which resets the board, and the DTR and RTS pulse after it
// resets a board whose port stayed open. Progress goes to ui as a job's:
// status texts and the progress bar.
class BridgeInstaller {
 public:
  using Opener = std::function<std::unique_ptr<SerialLine>(std::string& error)>;

  BridgeInstaller(Opener open, std::string port, Clock& clock, UserInterface& ui)
      : open_(std::move(open)), port_(std::move(port)), clock_(clock), ui_(ui) {}

  InstallOutcome Install(const std::vector<std::uint8_t>& image);

 private:
  Opener open_;
  std::string port_;
  Clock& clock_;
  UserInterface& ui_;
};

}  // namespace torvane
