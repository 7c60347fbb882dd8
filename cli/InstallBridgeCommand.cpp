// SPDX-License-Identifier: GPL-2.0-or-later
// "install-bridge": Torvane's bridge firmware onto the Arduino at --bridge,
// through the board's own bootloader.
#include <string>
#include <vector>

#include "app/LaunchOptions.h"
#include "cli/ConsoleInterface.h"
#include "cli/HeadlessCommands.h"
#include "cli/HeadlessRun.h"
#include "clock/MonotonicClock.h"
#include "port/bridge/BridgeBoardPorts.h"
#include "port/bridge/BridgeFirmwareImage.h"
#include "port/bridge/BridgeInstaller.h"
#include "port/bridge/OpenBridge.h"

namespace torvane {

int RunInstallBridge(const LaunchOptions& options) {
  ConsoleInterface ui(options.yes);
  std::vector<std::uint8_t> image;
  std::string error;
  if (!LoadBridgeFirmwareImage(image, error)) {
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
