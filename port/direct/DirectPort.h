// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "port/PortAccess.h"

namespace torvane {

// x86 port I/O at the literal addresses. The kernel grants the I/O
// permission to the calling thread, so Claim runs on the thread that does the
// I/O; an access from a thread without the permission is dropped rather than
// letting the instruction kill the process.
class DirectPort final : public PortAccess {
 public:
  bool Claim(const CableSession& session, std::string& error) override;
  void Release() override;
  void WritePort(std::uint16_t port, std::uint8_t value) override;
  std::uint8_t ReadPort(std::uint16_t port) override;
};

}  // namespace torvane
