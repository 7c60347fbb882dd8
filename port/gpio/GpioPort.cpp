// SPDX-License-Identifier: GPL-2.0-or-later
#include "port/gpio/GpioPort.h"

#include <gpiod.h>

#include <cerrno>

#include "port/PortErrors.h"
#include "port/gpio/GpioChipNode.h"
#include "port/gpio/GpioErrors.h"
#include "port/lpt/PinMap.h"

namespace torvane {
namespace {

constexpr const char* kConsumer = "torvane";

// Both cable variants put the signals on the same register bits; the
// polarity is the business of the layer above.
constexpr std::uint8_t kMosiBit = kWireModePins.mosiMask;
constexpr std::uint8_t kSckBit = kWireModePins.sckMask;
constexpr std::uint8_t kRstBit = kWireModePins.rstMask;
constexpr std::uint8_t kMisoBit = kWireModePins.misoMask;

// MOSI, SCK and RST levels of a data-register value, in request order.
std::array<int, 3> LevelsOf(std::uint8_t value) {
  return {(value & kMosiBit) ? 1 : 0, (value & kSckBit) ? 1 : 0, (value & kRstBit) ? 1 : 0};
}

gpiod_line_bulk BulkOf(const std::array<gpiod_line*, 3>& lines) {
  gpiod_line_bulk bulk;
  gpiod_line_bulk_init(&bulk);
  for (gpiod_line* line : lines) gpiod_line_bulk_add(&bulk, line);
  return bulk;
}

// Why a request of these lines failed: who holds one of them, or the error.
std::string RequestFailure(const std::string& chip, gpiod_line* const* lines,
                           const unsigned* offsets, std::size_t count, int err) {
  if (err != EBUSY) return GpioRequestError(chip, offsets[0], err);
  for (std::size_t i = 0; i < count; ++i) {
    gpiod_line* line = lines[i];
    // The holder may have come since the lines were looked up.
    gpiod_line_update(line);
    if (gpiod_line_is_used(line)) {
      const char* consumer = gpiod_line_consumer(line);
      return GpioLineBusyError(chip, offsets[i], consumer ? consumer : "");
    }
  }
  return GpioLineBusyError(chip, offsets[0], "");
}

}  // namespace

bool GpioPort::Claim(const CableSession& session, std::string& error) {
  const std::uint16_t base = session.portBase;
  base_ = base;
  failure_.clear();
  if (chip_) return true;
  if (IsRefusedAsNoGpioChip(lines_.chip, error)) return false;
  errno = 0;
  gpiod_chip* chip = gpiod_chip_open_lookup(lines_.chip.c_str());
  if (!chip) {
    error = GpioOpenError(lines_.chip, errno != 0 ? errno : ENOENT);
    return false;
  }
  const std::string name = gpiod_chip_name(chip);
  unsigned offsets[4] = {lines_.mosi, lines_.sck, lines_.rst, lines_.miso};
  const unsigned count = gpiod_chip_num_lines(chip);
  for (unsigned offset : offsets) {
    if (offset >= count) {
      error = GpioNoSuchLineError(name, offset, count);
      gpiod_chip_close(chip);
      return false;
    }
  }
  gpiod_line_bulk all;
  gpiod_line_bulk_init(&all);
  if (gpiod_chip_get_lines(chip, offsets, 4, &all) != 0) {
    error = GpioRequestError(name, offsets[0], errno);
    gpiod_chip_close(chip);
    return false;
  }
  const std::array<gpiod_line*, 3> outputs = {all.lines[0], all.lines[1], all.lines[2]};
  gpiod_line* miso = all.lines[3];
  // The outputs start at the levels they had when they were last given back,
  // so claiming does not move any line.
  gpiod_line_bulk bulk = BulkOf(outputs);
  const std::array<int, 3> levels = LevelsOf(latch_);
  if (gpiod_line_request_bulk_output(&bulk, kConsumer, levels.data()) != 0) {
    error = RequestFailure(name, outputs.data(), offsets, 3, errno);
    gpiod_chip_close(chip);
    return false;
  }
  if (gpiod_line_request_input(miso, kConsumer) != 0) {
    error = RequestFailure(name, &miso, &offsets[3], 1, errno);
    gpiod_line_release_bulk(&bulk);
    gpiod_chip_close(chip);
    return false;
  }
  chip_ = chip;
  outputs_ = outputs;
  miso_ = miso;
  return true;
}

void GpioPort::Release() {
  if (!chip_) return;
  // The outputs keep the levels last set (the idle value), as the port's
  // data register does.
  gpiod_line_bulk bulk = BulkOf(outputs_);
  gpiod_line_release_bulk(&bulk);
  gpiod_line_release(miso_);
  gpiod_chip_close(chip_);
  chip_ = nullptr;
  outputs_ = {};
  miso_ = nullptr;
}

void GpioPort::WritePort(std::uint16_t port, std::uint8_t value) {
  if (!chip_ || port != base_ || !failure_.empty()) return;
  latch_ = value;
  // One call for all three, so lines that change together change at once.
  gpiod_line_bulk bulk = BulkOf(outputs_);
  const std::array<int, 3> levels = LevelsOf(value);
  if (gpiod_line_set_value_bulk(&bulk, levels.data()) != 0)
    failure_ = PortAccessError(gpiod_chip_name(chip_), "setting the output lines", errno);
}

std::uint8_t GpioPort::ReadPort(std::uint16_t port) {
  if (!chip_) return 0xFF;
  if (port == base_) return latch_;
  if (port != base_ + 1 || !failure_.empty()) return 0xFF;
  const int level = gpiod_line_get_value(miso_);
  if (level < 0) {
    failure_ = PortAccessError(gpiod_chip_name(chip_), "reading the MISO line", errno);
    return 0xFF;
  }
  return level == 1 ? kMisoBit : 0x00;
}

bool GpioPort::AccessFailed(std::string& reason) const {
  if (failure_.empty()) return false;
  reason = failure_;
  return true;
}

}  // namespace torvane
