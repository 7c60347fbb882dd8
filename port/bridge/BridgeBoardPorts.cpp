// SPDX-License-Identifier: GPL-2.0-or-later
#include "port/bridge/BridgeBoardPorts.h"

#include <cstdio>

#include "port/bridge/BridgeBoards.h"
#include "port/bridge/OpenBridge.h"

namespace torvane {
namespace {

std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : "; ") + item;
  return text;
}

}  // namespace

BridgeBoardPorts SortBridgeBoardPorts(const std::vector<SerialPortInfo>& ports) {
  BridgeBoardPorts sorted;
  for (const SerialPortInfo& p : ports) {
    const bool board = p.usb && FindBridgeBoard(p.vendorId, p.productId) != nullptr;
    (board ? sorted.boards : sorted.skipped).push_back(p);
  }
  return sorted;
}

std::string DescribeSkippedPort(const SerialPortInfo& port) {
  if (!port.usb) return port.path + " (no USB port)";
  char ids[16];
  std::snprintf(ids, sizeof ids, "%04X:%04X", port.vendorId, port.productId);
  return port.path + " (USB " + ids + ")";
}

std::string SkippedPortsText(const std::vector<SerialPortInfo>& skipped) {
  std::vector<std::string> items;
  for (const SerialPortInfo& p : skipped) items.push_back(DescribeSkippedPort(p));
  return items.empty() ? std::string()
                       : "Ports left alone (not of a bridge board): " + Joined(items) + ".";
}

bool ChooseInstallPort(SerialSystem& system, const std::string& bridge, SerialPortInfo& port,
                       std::string& error) {
  const std::vector<SerialPortInfo> ports = system.List();
  if (!bridge.empty() && bridge != kBridgeAuto) {
    for (const SerialPortInfo& p : ports) {
      if (p.path == bridge || (p.usb && !p.serialNumber.empty() && p.serialNumber == bridge)) {
        port = p;
        return true;
      }
    }
    if (bridge.front() == '/') {
      // A port the list does not show (a pseudo-terminal) is opened as named.
      port = SerialPortInfo{};
      port.path = bridge;
      return true;
    }
    error = "No serial port has the USB serial number " + bridge +
            ". Plug in the Arduino, or name its port with --bridge.";
    return false;
  }
  const BridgeBoardPorts sorted = SortBridgeBoardPorts(ports);
  const std::string skipped = SkippedPortsText(sorted.skipped);
  if (sorted.boards.size() == 1) {
    port = sorted.boards.front();
    return true;
  }
  std::vector<std::string> boards;
  for (const SerialPortInfo& p : sorted.boards) boards.push_back(DescribePort(p));
  error = sorted.boards.empty()
              ? "No Arduino Uno or Nano is plugged in (no USB serial port has a bridge board's "
                "USB IDs). Plug in the board, or name its port with --bridge."
              : "Several Arduino boards are plugged in: " + Joined(boards) +
                    ". Name the one to install on with --bridge (its device or its USB serial "
                    "number).";
  if (!skipped.empty()) error += " " + skipped;
  return false;
}

}  // namespace torvane
