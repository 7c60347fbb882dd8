// SPDX-License-Identifier: GPL-2.0-or-later
#include "port/bridge/OpenBridge.h"

#include "port/bridge/BridgeErrors.h"

namespace torvane {
namespace {

std::string List(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : "; ") + item;
  return text;
}

std::unique_ptr<BridgeCable> Connect(SerialSystem& system, const SerialPortInfo& port,
                                     BridgeInfo& info, std::string& error, int helloTimeoutMs) {
  std::unique_ptr<ByteStream> stream = system.Open(port.path, error);
  if (!stream) return nullptr;
  auto cable = BridgeCable::Connect(std::move(stream),
                                    {port.path, port.serialNumber, port.description, "", ""}, error,
                                    helloTimeoutMs);
  if (cable) info = cable->Info();
  return cable;
}

SerialPortInfo Known(SerialSystem& system, const std::string& path) {
  for (const SerialPortInfo& p : system.List())
    if (p.path == path) return p;
  SerialPortInfo unknown;
  unknown.path = path;
  return unknown;
}

}  // namespace

std::string DescribePort(const SerialPortInfo& port) {
  std::string details = port.description;
  if (!port.serialNumber.empty())
    details += (details.empty() ? "serial " : ", serial ") + port.serialNumber;
  return details.empty() ? port.path : port.path + " (" + details + ")";
}

std::unique_ptr<BridgeCable> OpenBridgeCable(const std::string& port, BridgeInfo& info,
                                             std::string& error) {
  return OpenBridgeCable(SystemSerialPorts(), port, info, error);
}

std::unique_ptr<BridgeCable> OpenBridgeCable(SerialSystem& system, const std::string& port,
                                             BridgeInfo& info, std::string& error,
                                             int helloTimeoutMs) {
  if (!port.empty() && port != kBridgeAuto) {
    if (port.front() == '/')
      return Connect(system, Known(system, port), info, error, helloTimeoutMs);
    std::vector<std::string> found;
    for (const SerialPortInfo& p : system.List()) {
      if (p.usb && p.serialNumber == port) return Connect(system, p, info, error, helloTimeoutMs);
      found.push_back(DescribePort(p));
    }
    error = "No serial port has the USB serial number " + port +
            ". Plug in the Arduino bridge, or name its port with --bridge. " +
            (found.empty() ? std::string("No serial port was found.")
                           : "Serial ports found: " + List(found) + ".");
    return nullptr;
  }
  // Every USB serial port is asked; exactly one bridge must answer.
  std::unique_ptr<BridgeCable> chosen;
  std::vector<std::string> bridges, others;
  for (const SerialPortInfo& p : system.List()) {
    if (!p.usb) continue;
    BridgeInfo found;
    std::string why;
    auto cable = Connect(system, p, found, why, helloTimeoutMs);
    if (cable) {
      bridges.push_back(DescribePort(p) + ", firmware " + found.firmwareVersion);
      if (!chosen) {
        chosen = std::move(cable);
        info = found;
      }
    } else {
      others.push_back(DescribePort(p) + ": " + why);
    }
  }
  if (bridges.size() == 1) return chosen;
  if (bridges.empty()) {
    error = others.empty()
                ? "No Arduino bridge was found: there is no USB serial port. Plug in the board "
                  "with the bridge firmware, or name its port with --bridge."
                : "No Arduino bridge was found. The USB serial ports say: " + List(others);
  } else {
    error = "Several Arduino bridges answered: " + List(bridges) +
            ". Name one with --bridge (its device or its USB serial number).";
  }
  return nullptr;
}

}  // namespace torvane
