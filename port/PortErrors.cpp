// SPDX-License-Identifier: GPL-2.0-or-later
#include "port/PortErrors.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace torvane {

std::string PpdevOpenError(const std::string& device, int err) {
  switch (err) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return "No parallel port at " + device +
             ". Load the kernel modules parport_pc and ppdev (modprobe parport_pc ppdev).";
    case EACCES:
    case EPERM:
      return "No permission to use " + device +
             ". Add your user to group lp (usermod -aG lp USER) and log in again.";
    case EBUSY:
      return PpdevClaimError(device, err);
    default:
      return "Cannot open " + device + ": " + std::strerror(err) + ".";
  }
}

std::string PpdevClaimError(const std::string& device, int err) {
  // Under an exclusive claim ENXIO also comes from a node with no port behind it.
  if (err == ENXIO)
    return "The port " + device +
           " is in use by another driver or program (often the printer driver lp: rmmod lp), "
           "or there is no port behind it (modprobe parport_pc ppdev).";
  if (err == EBUSY || err == EAGAIN)
    return "The port " + device +
           " is in use by another driver or program (often the printer driver lp: rmmod lp).";
  return "Cannot claim " + device + ": " + std::strerror(err) + ".";
}

namespace {

// "ENODEV, errno 19": the symbolic name where the C library knows it.
std::string ErrnoName(int err) {
#ifdef __GLIBC__
  const char* name = strerrorname_np(err);
#else
  const char* name = nullptr;  // the web edition's C library has no such names
#endif
  return (name ? std::string(name) + ", " : std::string()) + "errno " + std::to_string(err);
}

}  // namespace

std::string PortAccessError(const std::string& device, const char* what, int err) {
  return "The port " + device + " failed while " + what + ": " + std::strerror(err) + " (" +
         ErrnoName(err) + "). The operation was stopped; check the cable, the adapter and " +
         device + ", then try again.";
}

std::string DirectAccessError(std::uint16_t base, int err) {
  char address[16];
  std::snprintf(address, sizeof address, "0x%03X", base);
  if (err == ENOSYS)
    return std::string("Direct port access to ") + address +
           " is not supported by this kernel. Use --access ppdev.";
  if (err == EPERM || err == EACCES)
    return std::string("Direct port access to ") + address +
           " was refused: it needs root, and kernel lockdown (Secure Boot) forbids it. "
           "Use --access ppdev.";
  if (err == EINVAL)
    return std::string("Direct port access to ") + address + " is not possible on this machine.";
  return std::string("Direct port access to ") + address + " failed: " + std::strerror(err) + ".";
}

}  // namespace torvane
