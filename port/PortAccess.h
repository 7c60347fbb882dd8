// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <string>

#include "port/Cable.h"

namespace torvane {

// Byte access to the parallel port's registers: the data register at the
// port base and the status register at base + 1. Claim is called on the
// thread that will do the I/O, before a job or a menu operation; Release
// after its last step.
class PortAccess {
 public:
  virtual ~PortAccess() = default;
  // Makes the port at session.portBase usable from the calling thread. On
  // failure error receives a text for the user that says what to do. The
  // rest of the session matters to a simulated cable only: the variant it is
  // built as and the waits the program keeps.
  virtual bool Claim(const CableSession& session, std::string& error) = 0;
  virtual void Release() = 0;
  virtual void WritePort(std::uint16_t port, std::uint8_t value) = 0;
  virtual std::uint8_t ReadPort(std::uint16_t port) = 0;
  // True once an access has failed since the last Claim, with a text for the
  // user that names the port and the error. The backend then ignores every
  // access until the next Claim, so a dead port cannot pass for a chip that
  // answers 0xFF.
  virtual bool AccessFailed(std::string& reason) const {
    (void)reason;
    return false;
  }
};

// "LPT 1", "LPT 2", "LPT 3" and their base addresses.
constexpr std::uint16_t kPortBases[3] = {0x378, 0x278, 0x3BC};
// Index 0..2 of a base address, or -1.
int PortIndexOfBase(std::uint16_t base);
// "LPT 1" for 0x378 and so on; the address in hex for any other value.
std::string PortName(std::uint16_t base);
// The parallel-port device node of a base: /dev/parport0 for "LPT 1" and so
// on (/dev/parport0 for an unknown base).
std::string ParportDevice(std::uint16_t base);

}  // namespace torvane
