// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <array>
#include <cstdint>

namespace torvane {

// The USB-serial chip between a board's ATmega328P and the host: it decides
// how long the board's answers wait before the host sees them.
enum class UsbSerialChip {
  ArduinoUsbSerial,  // an ATmega8U2/16U2 running the Arduino-usbserial firmware
  Ft232r,            // FTDI FT232R
  Ch340,             // WCH CH340
};

// A board that can carry the bridge firmware, known by its USB IDs. Only
// ports of these boards are ever opened without being named: opening a port
// raises DTR, which resets whatever Arduino-based device is behind it.
struct BridgeBoard {
  std::uint16_t vendorId;
  std::uint16_t productId;
  const char* name;
  UsbSerialChip chip;
};

inline constexpr std::array kBridgeBoards{
    BridgeBoard{0x2341, 0x0043, "Arduino Uno", UsbSerialChip::ArduinoUsbSerial},
    BridgeBoard{0x2341, 0x0001, "Arduino Uno (first revision)", UsbSerialChip::ArduinoUsbSerial},
    BridgeBoard{0x2A03, 0x0043, "Arduino Uno (arduino.org)", UsbSerialChip::ArduinoUsbSerial},
    BridgeBoard{0x2341, 0x0243, "Genuino Uno", UsbSerialChip::ArduinoUsbSerial},
    BridgeBoard{0x1A86, 0x7523, "Nano with a CH340", UsbSerialChip::Ch340},
    BridgeBoard{0x0403, 0x6001, "Nano with an FT232R", UsbSerialChip::Ft232r},
};

// The board with these IDs, or null when they are of no bridge board.
constexpr const BridgeBoard* FindBridgeBoard(std::uint16_t vendorId, std::uint16_t productId) {
  for (const BridgeBoard& board : kBridgeBoards)
    if (board.vendorId == vendorId && board.productId == productId) return &board;
  return nullptr;
}

}  // namespace torvane
