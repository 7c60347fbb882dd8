#pragma once

#include <optional>
#include <string>

#include "link/PortAccess.h"

namespace torvane {

// The Linux parallel-port device (/dev/parport0..2 for LPT 1..3): exclusive
// claim, data register writes and raw status register reads.
class PpdevPort final : public PortAccess {
 public:
  // device overrides the node that the port base maps to.
  explicit PpdevPort(std::optional<std::string> device = std::nullopt)
      : device_(std::move(device)) {}
  ~PpdevPort() override { Release(); }

  bool Claim(std::uint16_t base, std::string& error) override;
  void Release() override;
  void WritePort(std::uint16_t port, std::uint8_t value) override;
  std::uint8_t ReadPort(std::uint16_t port) override;

  // The node used for a port base: /dev/parport0 for 0x378 and so on.
  std::string DeviceFor(std::uint16_t base) const;

 private:
  std::optional<std::string> device_;
  int fd_ = -1;
  std::uint16_t base_ = 0;
};

}  // namespace torvane
