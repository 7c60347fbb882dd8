// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/BridgeInstallFlow.h"

#include "app/CableTable.h"
#include "port/bridge/BridgeBoardPorts.h"
#include "port/bridge/BridgeInstaller.h"

namespace torvane {

// Runs one firmware install for the window as a chain of early exits: a port is chosen, the
// question names that very port, and only after a yes is the installer built and run.
std::string InstallBridgeQuestion(const std::string& port) {
  return "Install Torvane's bridge firmware on the board at " + port +
         "? What it runs now will be replaced.";
}

bool InstallBridgeFirmware(SerialSystem& system, const std::string& bridge,
                           const std::vector<std::uint8_t>& image, Clock& clock, UserInterface& ui,
                           StatusText& status) {
  SerialPortInfo port;
  std::string error;
  if (!ChooseInstallPort(system, bridge, port, error)) {
    ui.ShowErrorBox(BridgeAdviceForWindow(error));
    return false;
  }
  if (!ui.AskOkCancel(InstallBridgeQuestion(port.path))) {
    // Declining is no error, so the text goes to the status bar, yet the result is false because
    // nothing was installed.
    status.Set("Nothing was installed on the board at " + port.path + ".");
    status.ShowOn(ui);
    return false;
  }
  // The lambda borrows system and port by reference, so both must outlive Install.
  BridgeInstaller installer([&](std::string& why) { return system.Open(port.path, why); },
                            port.path, clock, ui);
  const InstallOutcome outcome = installer.Install(image);
  if (outcome.result != InstallResult::Done) {
    ui.ShowErrorBox(outcome.text);
    return false;
  }
  status.Set(outcome.text);
  status.ShowOn(ui);
  return true;
}

}  // namespace torvane
