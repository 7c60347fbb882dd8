// SPDX-License-Identifier: GPL-2.0-or-later
#include <cerrno>

#include "port/PortErrors.h"
#include "port/lpt/PinMap.h"
#include "sim/SimSocket.h"
#include "sim/SimulatedChip.h"

namespace torvane {
namespace {

// Both cable variants put the signals on the same bits.
constexpr std::uint8_t kMosiBit = kWireModePins.mosiMask;
constexpr std::uint8_t kRstBit = kWireModePins.rstMask;
constexpr std::uint8_t kSckBit = kWireModePins.sckMask;
constexpr std::uint8_t kMisoBit = kWireModePins.misoMask;
// The other status bits as an idle printer port shows them, so that a reader
// that does not mask bit 5 gets wrong answers.
constexpr std::uint8_t kStatusRest = 0x5F;

}  // namespace

bool SimulatedPort::Claim(const CableSession& session, std::string& error) {
  const std::uint16_t base = session.portBase;
  const std::string device = ParportDevice(base);
  const SimFaults faults = chip_.Faults();
  switch (faults.port) {
    case SimFaults::PortFault::Missing:
      error = PpdevOpenError(device, ENOENT);
      return false;
    case SimFaults::PortFault::Forbidden:
      error = PpdevOpenError(device, EACCES);
      return false;
    case SimFaults::PortFault::Busy:
      error = PpdevClaimError(device, ENXIO);
      return false;
    case SimFaults::PortFault::None:
      break;
  }
  {
    std::lock_guard state(stateMutex_);
    std::string path;
    {
      std::lock_guard lock(mutex_);
      path = statePath_;
    }
    if (!path.empty()) {
      if (!stateLock_.Lock(path, error)) return false;
      // Another program wrote the chip since: go on from what it left.
      if (!chip_.Changed() && stateLock_.FileChanged(path)) {
        if (!chip_.LoadState(path, error)) {
          stateLock_.Unlock();
          return false;
        }
        stateLock_.NoteFile(path);
      }
    }
  }
  inverted_.store(session.variant == CableVariant::Driver);
  chip_.ExpectProgramWaits(session.normalTiming);
  std::lock_guard lock(mutex_);
  claimed_.store(base);
  failure_.clear();
  lostAfter_ = faults.portLostAfter;
  countingAccesses_.store(lostAfter_.has_value());
  return true;
}

void SimulatedPort::Release() {
  bool wasClaimed;
  {
    std::lock_guard lock(mutex_);
    wasClaimed = claimed_.load() != kNotClaimed;
    claimed_.store(kNotClaimed);
  }
  // A failed save leaves the chip marked as changed, so the final flush of
  // the run tries again.
  std::string error;
  if (wasClaimed) SaveChangedState(error);
  std::lock_guard state(stateMutex_);
  stateLock_.Unlock();
}

bool SimulatedPort::SaveChangedState(std::string& error) {
  std::function<void(const std::string&)> report;
  {
    std::lock_guard state(stateMutex_);
    std::string path;
    {
      std::lock_guard lock(mutex_);
      path = statePath_;
    }
    if (path.empty() || !chip_.Changed()) return true;
    // Outside a Claim the lock is held for the save alone.
    const bool tookLock = !stateLock_.IsHeld();
    const bool saved = stateLock_.Lock(path, error) && chip_.SaveState(path, error);
    if (saved) stateLock_.NoteFile(path);
    if (tookLock) stateLock_.Unlock();
    if (saved) return true;
    report = reportSaveFailure_;
  }
  if (report) report(error);
  return false;
}

void SimulatedPort::OnSaveFailure(std::function<void(const std::string&)> report) {
  std::lock_guard state(stateMutex_);
  reportSaveFailure_ = std::move(report);
}

// Counts an access to the claimed port; false once the port is lost (the
// failure is kept until the next claim).
bool SimulatedPort::Reaches(const char* what) {
  if (!lostAfter_) return true;
  if (!failure_.empty()) return false;
  if (++accesses_ <= *lostAfter_) return true;
  failure_ =
      PortAccessError(ParportDevice(static_cast<std::uint16_t>(claimed_.load())), what, ENODEV);
  return false;
}

bool SimulatedPort::AccessFailed(std::string& reason) const {
  std::lock_guard lock(mutex_);
  if (failure_.empty()) return false;
  reason = failure_;
  return true;
}

void SimulatedPort::WritePort(std::uint16_t port, std::uint8_t value) {
  if (claimed_.load(std::memory_order_relaxed) != port) return;
  if (countingAccesses_.load(std::memory_order_relaxed)) {
    std::lock_guard lock(mutex_);
    if (!Reaches("writing the data register")) return;
  }
  (*registers_)[port].store(value, std::memory_order_relaxed);
  // Driver Mode's inverting stage: a line is high when its bit is 0.
  const bool invert = inverted_.load(std::memory_order_relaxed);
  const auto level = [&](std::uint8_t bit) { return ((value & bit) != 0) != invert; };
  if (socket_)
    socket_->Drive(chip_, level(kMosiBit), level(kSckBit), level(kRstBit));
  else
    chip_.DriveLines(level(kMosiBit), level(kSckBit), level(kRstBit));
}

std::uint8_t SimulatedPort::ReadPort(std::uint16_t port) {
  const std::int32_t base = claimed_.load(std::memory_order_relaxed);
  if (base == kNotClaimed || (port != base && port != base + 1)) return 0xFF;
  if (countingAccesses_.load(std::memory_order_relaxed)) {
    std::lock_guard lock(mutex_);
    if (!Reaches(port == base ? "reading the data register" : "reading the status register"))
      return 0xFF;
  }
  if (port == base) return (*registers_)[port].load(std::memory_order_relaxed);
  const bool invert = inverted_.load(std::memory_order_relaxed);
  const bool bit = chip_.SampleMiso() != invert;
  return static_cast<std::uint8_t>(kStatusRest | (bit ? kMisoBit : 0));
}

void SimulatedPort::KeepStateIn(const std::string& path) {
  std::lock_guard state(stateMutex_);
  {
    std::lock_guard lock(mutex_);
    statePath_ = path;
  }
  stateLock_.NoteFile(path);
}

std::uint8_t SimulatedPort::DataRegister(std::uint16_t base) const {
  return (*registers_)[base].load(std::memory_order_relaxed);
}

}  // namespace torvane
