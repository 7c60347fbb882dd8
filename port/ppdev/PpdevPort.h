// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <optional>
#include <string>

#include "port/PortAccess.h"
#include "port/ppdev/PpdevSystem.h"

namespace torvane {

// The Linux parallel-port device (/dev/parport0..2 for LPT 1..3): exclusive
// claim, data register writes and raw status register reads. Every call is
// checked: the first one that fails marks the port failed, and it stays so,
// ignoring accesses, until the next Claim.
class PpdevPort final : public PortAccess {
 public:
  // device overrides the node that the port base maps to.
  explicit PpdevPort(std::optional<std::string> device = std::nullopt,
                     PpdevSystem& system = KernelPpdevSystem())
      : device_(std::move(device)), system_(system) {}
  ~PpdevPort() override { Release(); }

  bool Claim(const CableSession& session, std::string& error) override;
  void Release() override;
  void WritePort(std::uint16_t port, std::uint8_t value) override;
  std::uint8_t ReadPort(std::uint16_t port) override;
  bool AccessFailed(std::string& reason) const override;

  // The node used for a port base: /dev/parport0 for 0x378 and so on.
  std::string DeviceFor(std::uint16_t base) const;

 private:
  // Runs one ioctl unless the port has failed already; false on failure.
  bool Control(unsigned long request, void* argument, const char* what);

  std::optional<std::string> device_;
  PpdevSystem& system_;
  int fd_ = -1;
  std::uint16_t base_ = 0;
  std::string failure_;
};

}  // namespace torvane
