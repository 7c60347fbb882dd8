// SPDX-License-Identifier: GPL-2.0-or-later
#include "port/ppdev/PpdevPort.h"

#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "port/PortErrors.h"

namespace torvane {
namespace {

class KernelCalls final : public PpdevSystem {
 public:
  int Open(const char* path, int flags) override { return open(path, flags); }
  int Ioctl(int fd, unsigned long request, void* argument) override {
    return ioctl(fd, request, argument);
  }
  int Close(int fd) override { return close(fd); }
};

}  // namespace

PpdevSystem& KernelPpdevSystem() {
  static KernelCalls calls;
  return calls;
}

std::string PpdevPort::DeviceFor(std::uint16_t base) const {
  return device_ ? *device_ : ParportDevice(base);
}

bool PpdevPort::Claim(const CableSession& session, std::string& error) {
  const std::uint16_t base = session.portBase;
  if (fd_ >= 0 && base == base_ && failure_.empty()) return true;
  Release();
  failure_.clear();
  const std::string device = DeviceFor(base);
  const int fd = system_.Open(device.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    error = PpdevOpenError(device, errno);
    return false;
  }
  // Exclusive access first: a plain claim would wait while another driver or
  // program holds the port.
  if (system_.Ioctl(fd, PPEXCL, nullptr) != 0 || system_.Ioctl(fd, PPCLAIM, nullptr) != 0) {
    error = PpdevClaimError(device, errno);
    system_.Close(fd);
    return false;
  }
  fd_ = fd;
  base_ = base;
  return true;
}

void PpdevPort::Release() {
  if (fd_ < 0) return;
  // The data register stays latched after the release, so the idle value
  // the caller left there holds. A failed release is kept for the caller.
  Control(PPRELEASE, nullptr, "releasing it");
  system_.Close(fd_);
  fd_ = -1;
}

bool PpdevPort::Control(unsigned long request, void* argument, const char* what) {
  if (fd_ < 0 || !failure_.empty()) return false;
  if (system_.Ioctl(fd_, request, argument) == 0) return true;
  failure_ = PortAccessError(DeviceFor(base_), what, errno);
  return false;
}

void PpdevPort::WritePort(std::uint16_t port, std::uint8_t value) {
  if (port != base_) return;
  Control(PPWDATA, &value, "writing the data register");
}

std::uint8_t PpdevPort::ReadPort(std::uint16_t port) {
  std::uint8_t value = 0xFF;
  // PPRSTATUS gives the raw status register: bit 5 (paper end) as the pin.
  if (port == base_ + 1) {
    if (!Control(PPRSTATUS, &value, "reading the status register")) return 0xFF;
  } else if (port == base_) {
    if (!Control(PPRDATA, &value, "reading the data register")) return 0xFF;
  }
  return value;
}

bool PpdevPort::AccessFailed(std::string& reason) const {
  if (failure_.empty()) return false;
  reason = failure_;
  return true;
}

}  // namespace torvane
