// SPDX-License-Identifier: GPL-2.0-or-later
#include "web/BridgeInstall.h"

#include <string>
#include <vector>

#include "port/bridge/AvrHexImage.h"
#include "web/PageClocks.h"
#include "web/WebSerialPorts.h"

namespace torvane {

InstallOutcome InstallCarriedFirmware(UserInterface& ui) {
  InstallOutcome outcome;
  std::vector<std::uint8_t> image;
  std::string why;
  if (!ReadAvrHexImage(kBridgeFirmwareHex, kAvrApplicationSize, image, why) || image.empty()) {
    outcome.text = "The bridge firmware this page carries is damaged (" +
                   (why.empty() ? std::string("it holds no bytes") : why) +
                   "); build the page again.";
    return outcome;
  }
  const std::string path = ChosenWebSerialPath();
  if (path.empty()) {
    outcome.text = "No port was chosen: choose the board's port in the browser's chooser.";
    return outcome;
  }
  // The installer opens the port itself, once for each bootloader rate;
  // each opening resets the board.
  WebSerialPorts ports;
  PageClock clock;
  BridgeInstaller installer([&](std::string& error) { return ports.Open(path, error); }, path,
                            clock, ui);
  return installer.Install(image);
}

}  // namespace torvane
