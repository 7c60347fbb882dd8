#include <cerrno>

#include "link/PinMap.h"
#include "link/PortErrors.h"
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

SimulatedPort::SimulatedPort(SimulatedChip& chip, std::function<bool()> driverCable)
    : chip_(chip), driverCable_(std::move(driverCable)) {}

bool SimulatedPort::Claim(std::uint16_t base, std::string& error) {
  const std::string device = ParportDevice(base);
  switch (chip_.Faults().port) {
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
  claimed_.store(base);
  return true;
}

void SimulatedPort::Release() {
  std::string path;
  {
    std::lock_guard lock(mutex_);
    claimed_.store(kNotClaimed);
    path = statePath_;
  }
  // A failed save leaves the chip marked as changed, so the final flush of
  // the run tries again and reports it.
  std::string error;
  if (!path.empty() && chip_.Changed()) chip_.SaveState(path, error);
}

void SimulatedPort::WritePort(std::uint16_t port, std::uint8_t value) {
  if (claimed_.load(std::memory_order_relaxed) != port) return;
  (*registers_)[port].store(value, std::memory_order_relaxed);
  // Driver Mode's inverting stage: a line is high when its bit is 0.
  const bool invert = driverCable_();
  const auto level = [&](std::uint8_t bit) { return ((value & bit) != 0) != invert; };
  chip_.DriveLines(level(kMosiBit), level(kSckBit), level(kRstBit));
}

std::uint8_t SimulatedPort::ReadPort(std::uint16_t port) {
  const std::int32_t base = claimed_.load(std::memory_order_relaxed);
  if (base == kNotClaimed) return 0xFF;
  if (port == base) return (*registers_)[port].load(std::memory_order_relaxed);
  if (port != base + 1) return 0xFF;
  const bool invert = driverCable_();
  const bool bit = chip_.SampleMiso() != invert;
  return static_cast<std::uint8_t>(kStatusRest | (bit ? kMisoBit : 0));
}

void SimulatedPort::KeepStateIn(const std::string& path) {
  std::lock_guard lock(mutex_);
  statePath_ = path;
}

std::uint8_t SimulatedPort::DataRegister(std::uint16_t base) const {
  return (*registers_)[base].load(std::memory_order_relaxed);
}

}  // namespace torvane
