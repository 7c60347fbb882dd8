// SPDX-License-Identifier: GPL-2.0-or-later
#include "port/bridge/BridgeErrors.h"

#include "firmware/BridgeProtocol.h"
#include "port/bridge/BridgeFirmwareImage.h"

namespace torvane {

std::string BridgeFlashHint(const std::string& port) {
  return "Put the bridge firmware on it with: torvane --bridge " + port +
         " install-bridge (or with avrdude -c arduino -p m328p -P " + port +
         " -U flash:w:" + BridgeFirmwareImagePath() +
         ":i; an Arduino Nano with the old bootloader also needs -b 57600).";
}

std::string BridgeNoSuchPortText(const std::string& port, const std::string& found) {
  return "There is no serial port " + port + ". Plug in the Arduino bridge" +
         std::string(kNamePortAdvice) + " " +
         (found.empty() ? std::string("No serial port was found.")
                        : "Serial ports found: " + found + ".");
}

std::string BridgePermissionText(const std::string& port) {
  return "No permission to open " + port +
         ". Join the group dialout (sudo adduser $USER dialout), then log out and in again.";
}

std::string BridgeBusyText(const std::string& port) {
  return "The serial port " + port +
         " is in use by another program (a serial monitor?). Close that program and try again.";
}

std::string BridgeHeldText(const std::string& port, const std::string& holder) {
  return "The serial port " + port + " is held by " + holder +
         ", which is using the Arduino bridge. Wait until it has finished, or name another "
         "port with --bridge.";
}

std::string BridgeNotSerialText(const std::string& port, const std::string& what) {
  return port + " is not a serial port (it is " + what +
         "). Name the Arduino bridge's port with --bridge (/dev/ttyACM0, /dev/ttyUSB0, its USB "
         "serial number, or auto).";
}

std::string BridgeOpenFailedText(const std::string& port, const std::string& why) {
  return "Cannot open the serial port " + port + ": " + why + ".";
}

std::string BridgeNoHelloText(const std::string& port) {
  return "The board at " + port +
         " does not answer as a Torvane bridge (it has no firmware or another sketch). " +
         BridgeFlashHint(port);
}

std::string BridgeVersionText(const std::string& port, const std::string& boardVersion,
                              unsigned boardProtocol) {
  return "The bridge board at " + port + " runs bridge firmware " + boardVersion + " (protocol " +
         std::to_string(boardProtocol) + "); this Torvane needs firmware " + OwnFirmwareVersion() +
         " (protocol " + std::to_string(bridge::kProtocolVersion) + "). " + BridgeFlashHint(port);
}

std::string BridgeGarbledText(const std::string& port) {
  return "The link to the bridge board at " + port +
         " garbled a message twice; the operation stopped. Check the USB cable and try again.";
}

std::string BridgeLostText(const std::string& port) {
  return "The bridge board at " + port +
         " is gone (unplugged or reset); the operation stopped. Plug it in again and repeat the "
         "operation.";
}

std::string BridgeStuckText(const std::string& port) {
  return "The bridge board at " + port +
         " has said it is busy for far longer than its request takes; the operation stopped. "
         "Plug it in again and repeat the operation.";
}

std::string BridgeStoppedText(const std::string& port) {
  return "Stopped while waiting for the bridge board at " + port + " to say hello.";
}

std::string BridgeSilentText(const std::string& port) {
  return "The bridge board at " + port +
         " stopped answering; the operation stopped. Plug it in again and repeat the operation.";
}

std::string BridgeRefusedText(const std::string& port, unsigned code) {
  return "The bridge board at " + port + " refused a request (error " + std::to_string(code) +
         "); the operation stopped. " + BridgeFlashHint(port);
}

std::string BridgeRestartedText(const std::string& port) {
  return "The bridge board at " + port +
         " restarted in the middle of the operation; the operation stopped. Repeat it.";
}

std::string BridgeTimingText() {
  return "The bridge cannot run a bit timing with phases over 127 us.";
}

std::string OwnFirmwareVersion() {
  return std::to_string(bridge::kFirmwareMajor) + "." + std::to_string(bridge::kFirmwareMinor) +
         "." + std::to_string(bridge::kFirmwarePatch);
}

}  // namespace torvane
