#include "link/PpdevPort.h"

#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "link/PortErrors.h"

namespace torvane {

std::string PpdevPort::DeviceFor(std::uint16_t base) const {
  return device_ ? *device_ : ParportDevice(base);
}

bool PpdevPort::Claim(std::uint16_t base, std::string& error) {
  if (fd_ >= 0 && base == base_) return true;
  Release();
  const std::string device = DeviceFor(base);
  const int fd = open(device.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    error = PpdevOpenError(device, errno);
    return false;
  }
  // Exclusive access first: a plain claim would wait while another driver or
  // program holds the port.
  if (ioctl(fd, PPEXCL) != 0 || ioctl(fd, PPCLAIM) != 0) {
    error = PpdevClaimError(device, errno);
    close(fd);
    return false;
  }
  fd_ = fd;
  base_ = base;
  return true;
}

void PpdevPort::Release() {
  if (fd_ < 0) return;
  // The data register stays latched after the release, so the idle value
  // the caller left there holds.
  ioctl(fd_, PPRELEASE);
  close(fd_);
  fd_ = -1;
}

void PpdevPort::WritePort(std::uint16_t port, std::uint8_t value) {
  if (fd_ < 0 || port != base_) return;
  ioctl(fd_, PPWDATA, &value);
}

std::uint8_t PpdevPort::ReadPort(std::uint16_t port) {
  std::uint8_t value = 0xFF;
  if (fd_ < 0) return value;
  // PPRSTATUS gives the raw status register: bit 5 (paper end) as the pin.
  if (port == base_ + 1)
    ioctl(fd_, PPRSTATUS, &value);
  else if (port == base_)
    ioctl(fd_, PPRDATA, &value);
  return value;
}

}  // namespace torvane
