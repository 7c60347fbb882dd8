// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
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
  std::uint16_t vendorId = 0;  // the USB IDs, 0 when the port is no USB port
  std::uint16_t productId = 0;
};

// An open serial port: 8 data bits, no parity, one stop bit, no flow
// control. Closing it gives the port back as it was found.
class SerialLine : public ByteStream {
 public:
  // False when the port (its USB chip) cannot run baud.
  virtual bool SetBaud(std::uint32_t baud) = 0;
  // Sets the modem lines: an Arduino resets while DTR (or RTS, on some
  // boards) is pulled low. False when the port cannot set them.
  virtual bool SetSignals(bool dtr, bool rts) = 0;
  // What was asked of the port's driver to pass the USB chip's bytes on
  // sooner, for the trace; empty where nothing was.
  virtual std::string LatencyNote() const { return {}; }
};

// The machine's serial ports and a way to open one: libserialport in the
// program, a fake in the tests.
class SerialSystem {
 public:
  virtual ~SerialSystem() = default;
  virtual std::vector<SerialPortInfo> List() = 0;
  // Opening raises DTR, which resets an Arduino. Null with a text for the
  // user that says what to do.
  virtual std::unique_ptr<SerialLine> Open(const std::string& path, std::string& error) = 0;
};

// The real ports, through libserialport.
SerialSystem& SystemSerialPorts();

// "/dev/ttyACM0 (Arduino Uno, serial 85735313)": a port as the texts name it.
std::string DescribePort(const SerialPortInfo& port);

}  // namespace torvane
