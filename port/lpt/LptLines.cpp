// SPDX-License-Identifier: GPL-2.0-or-later
#include "port/lpt/LptLines.h"

namespace torvane {

bool LptLines::Claim(const CableSession& session, std::string& error) {
  base_ = session.portBase;
  pins_ = &PinMapFor(session.variant);
  return port_.Claim(session, error);
}

void LptLines::Step(LineStep step) {
  switch (step) {
    case LineStep::Idle:
      return Write(pins_->idleValue);
    case LineStep::StartPower:
      return Write(pins_->startValue1);
    case LineStep::StartReady:
      return Write(pins_->startValue2);
  }
}

void LptLines::SetLine(Line line, bool high) {
  const std::uint8_t mask = line == Line::Mosi  ? pins_->mosiMask
                            : line == Line::Sck ? pins_->sckMask
                                                : pins_->rstMask;
  const bool bitSet = pins_->inverted ? !high : high;
  const std::uint8_t latch = Latch();
  Write(bitSet ? static_cast<std::uint8_t>(latch | mask)
               : static_cast<std::uint8_t>(latch & ~mask));
}

bool LptLines::Miso() {
  const bool bit = (port_.ReadPort(static_cast<std::uint16_t>(base_ + 1)) & pins_->misoMask) != 0;
  return pins_->inverted ? !bit : bit;
}

void LptLines::Write(std::uint8_t value) {
  latch_.store(value, std::memory_order_relaxed);
  port_.WritePort(base_, value);
}

}  // namespace torvane
