// SPDX-License-Identifier: GPL-2.0-or-later
// "install-bridge": Torvane's bridge firmware onto the Arduino at --bridge,
// through the board's own bootloader.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/LaunchOptions.h"
#include "cli/ConsoleInterface.h"
#include "cli/HeadlessCommands.h"
#include "cli/HeadlessRun.h"
#include "clock/MonotonicClock.h"
#include "port/bridge/AvrHexImage.h"
#include "port/bridge/BridgeBoardPorts.h"
#include "port/bridge/BridgeFirmwareImage.h"
#include "port/bridge/BridgeInstaller.h"
#include "port/bridge/OpenBridge.h"

namespace torvane {
namespace {

// The image this Torvane carries; false with a text that says where it was
// looked for and how to get it.
bool LoadFirmware(std::vector<std::uint8_t>& image, std::string& error) {
  const std::string path = BridgeFirmwareImagePath();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::string("This Torvane has no bridge firmware image (") + kBridgeFirmwareFile +
            " is neither beside the program in its build tree nor at " + path +
            "). Install the Debian package torvane, which carries it, or build Torvane with the "
            "packages gcc-avr and avr-libc installed.";
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::string why;
  if (!ReadAvrHexImage(text.str(), kAvrApplicationSize, image, why) || image.empty()) {
    error = "The bridge firmware image " + path + " is damaged (" +
            (why.empty() ? std::string("it holds no bytes") : why) +
            "). Install the torvane package again, or rebuild Torvane.";
    return false;
  }
  return true;
}

}  // namespace

int RunInstallBridge(const LaunchOptions& options) {
  ConsoleInterface ui(options.yes);
  std::vector<std::uint8_t> image;
  std::string error;
  if (!LoadFirmware(image, error)) {
    ui.Line("Error: " + error);
    return kExitUsage;
  }
  SerialSystem& system = SystemSerialPorts();
  SerialPortInfo port;
  if (!ChooseInstallPort(system, options.bridge, port, error)) {
    ui.Line("Error: " + error);
    return kExitUsage;
  }
  MonotonicClock clock;
  BridgeInstaller installer([&](std::string& why) { return system.Open(port.path, why); },
                            port.path, clock, ui);
  const InstallOutcome outcome = installer.Install(image);
  ui.Line(outcome.result == InstallResult::Done ? outcome.text : "Error: " + outcome.text);
  return static_cast<int>(outcome.result);
}

}  // namespace torvane
