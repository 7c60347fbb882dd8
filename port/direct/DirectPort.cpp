// SPDX-License-Identifier: GPL-2.0-or-later
#include "port/direct/DirectPort.h"

#include <cerrno>

#include "port/PortErrors.h"

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define TORVANE_HAS_PORT_IO 1
#endif

namespace torvane {
namespace {

// The range this thread may touch: base and base + 1 (and the control
// register at base + 2, which is never written).
thread_local int grantedBase = -1;

bool Granted(std::uint16_t port) {
  return grantedBase >= 0 && port >= grantedBase && port <= grantedBase + 2;
}

}  // namespace

bool DirectPort::Claim(const CableSession& session, std::string& error) {
  const std::uint16_t base = session.portBase;
#ifdef TORVANE_HAS_PORT_IO
  if (grantedBase == base) return true;
  if (ioperm(base, 3, 1) != 0) {
    error = DirectAccessError(base, errno);
    return false;
  }
  grantedBase = base;
  return true;
#else
  error = DirectAccessError(base, ENOSYS);
  return false;
#endif
}

void DirectPort::Release() {
#ifdef TORVANE_HAS_PORT_IO
  if (grantedBase >= 0) ioperm(static_cast<unsigned long>(grantedBase), 3, 0);
  grantedBase = -1;
#endif
}

void DirectPort::WritePort(std::uint16_t port, std::uint8_t value) {
#ifdef TORVANE_HAS_PORT_IO
  if (Granted(port)) outb(value, port);
#else
  (void)port;
  (void)value;
#endif
}

std::uint8_t DirectPort::ReadPort(std::uint16_t port) {
#ifdef TORVANE_HAS_PORT_IO
  if (Granted(port)) return inb(port);
#else
  (void)port;
#endif
  return 0xFF;
}

}  // namespace torvane
