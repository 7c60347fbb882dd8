// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "port/bridge/ByteStream.h"

namespace torvane {

// The part of the STK500 version 1 protocol that the Arduino bootloaders
// (optiboot, ATmegaBOOT) answer: every request ends with CRC_EOP, every
// answer is INSYNC, its bytes, OK.
namespace stk500 {
inline constexpr std::uint8_t kCrcEop = 0x20;
inline constexpr std::uint8_t kInSync = 0x14;
inline constexpr std::uint8_t kOk = 0x10;
inline constexpr std::uint8_t kGetSync = 0x30;
inline constexpr std::uint8_t kGetParameter = 0x41;
inline constexpr std::uint8_t kSetDevice = 0x42;
inline constexpr std::uint8_t kEnterProgMode = 0x50;
inline constexpr std::uint8_t kLeaveProgMode = 0x51;
inline constexpr std::uint8_t kLoadAddress = 0x55;
inline constexpr std::uint8_t kProgPage = 0x64;
inline constexpr std::uint8_t kReadPage = 0x74;
inline constexpr std::uint8_t kReadSign = 0x75;
inline constexpr std::uint8_t kSoftwareMajor = 0x81;
inline constexpr std::uint8_t kSoftwareMinor = 0x82;
inline constexpr std::uint8_t kFlash = 'F';
}  // namespace stk500

// A bootloader's side of an STK500 v1 exchange, over a line already at its
// rate. Each call sends one request and waits for its whole answer; a call
// that got none (or a malformed one) says which.
class Stk500Client {
 public:
  enum class Answer {
    Ok,
    Silent,    // no answer, or not one in sync: not a bootloader at this rate
    Refused,   // INSYNC came but not OK after it: the bootloader said no
    LineLost,  // the port failed (the board was unplugged)
  };

  // answerMs: how long one answer may take to come.
  Stk500Client(ByteStream& line, int answerMs) : line_(line), answerMs_(answerMs) {}

  // Drops whatever the board sent before, then asks for sync up to tries
  // times, each awaiting its answer for waitMs.
  Answer Sync(int tries, int waitMs);
  Answer ReadParameter(std::uint8_t parameter, std::uint8_t& value);
  // Tells the bootloader the ATmega328P's memories (128-byte pages, 32 KB).
  Answer SetDevice();
  Answer EnterProgramming();
  Answer LeaveProgramming();
  Answer ReadSignature(std::uint8_t (&signature)[3]);
  // The page at byteAddress (even: the protocol counts flash addresses in
  // words). The address goes out with the page's own request, without
  // awaiting its answer: a bootloader takes both in at once, and each turn
  // of the host costs a USB frame or more.
  Answer ProgramPage(std::uint32_t byteAddress, std::span<const std::uint8_t> page);
  Answer ReadPage(std::uint32_t byteAddress, std::size_t length, std::vector<std::uint8_t>& page);

  // The port's own text when an Answer was LineLost.
  const std::string& LineError() const { return lineError_; }

 private:
  Answer Exchange(std::span<const std::uint8_t> request, std::span<std::uint8_t> reply, int waitMs);
  // The answer to a request sent: INSYNC, reply's bytes, OK.
  Answer Receive(std::span<std::uint8_t> reply, int waitMs);
  // The request that sets the address, before another request.
  static std::vector<std::uint8_t> LoadAddressRequest(std::uint32_t byteAddress);
  // Reads and drops what comes until nothing has come for quietMs.
  void Drain(int quietMs = 1);

  ByteStream& line_;
  int answerMs_;
  std::string lineError_;
};

}  // namespace torvane
