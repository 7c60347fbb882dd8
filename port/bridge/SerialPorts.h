// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "port/bridge/ByteStream.h"

namespace torvane {

struct SerialPortInfo {
  std::string path;          // /dev/ttyACM0
  std::string serialNumber;  // the USB serial number, empty if none
  std::string description;   // the USB product text, empty if none
  bool usb = false;
};

// The machine's serial ports and a way to open one at the bridge's speed:
// libserialport in the program, a fake in the tests.
class SerialSystem {
 public:
  virtual ~SerialSystem() = default;
  virtual std::vector<SerialPortInfo> List() = 0;
  // Null with a text for the user that says what to do.
  virtual std::unique_ptr<ByteStream> Open(const std::string& path, std::string& error) = 0;
};

// The real ports, through libserialport.
SerialSystem& SystemSerialPorts();

// "/dev/ttyACM0 (Arduino Uno, serial 85735313)": a port as the texts name it.
std::string DescribePort(const SerialPortInfo& port);

}  // namespace torvane
