#include "chip/ChipProtocol.h"

#include <string>

namespace torvane {

void ChipProtocol::StartProgramming() {
  OperationFailed = 0;
  // A stop asked for before the operation began: the port is not touched.
  if (link_.StopRequested.load()) {
    StoppedOnRequest = true;
    Fail();
    return;
  }
  if (!claimed_) {
    std::string error;
    if (!link_.Claim(error)) {
      // A port that cannot be opened is reported like a chip that does not
      // answer: a box, then the status text, then the flag.
      PortUnavailable = true;
      ui_.ShowErrorBox("Fatal error:\n\n" + error + "\n\n");
      status_.Set(error);
      ShowStatus();
      Fail();
      return;
    }
    claimed_ = true;
    portLost_ = false;
  }
  ChipTouched = true;
  // Lost earlier in this job and already reported.
  if (portLost_) {
    Fail();
    return;
  }
  const PinMap& pins = link_.Pins();
  link_.WriteLatch(pins.startValue1);
  link_.Sleep(1);
  link_.WriteLatch(pins.startValue2);
  link_.Sleep(30);
  ResetAndEnable();
}

void ChipProtocol::ResetAndEnable() {
  link_.SetLine(Line::Sck, false);
  link_.TickDelay(10);
  link_.SetLine(Line::Rst, false);
  link_.Sleep(10);
  link_.SetLine(Line::Rst, true);
  link_.Sleep(25);
  for (int attempt = 0; attempt < kEnableAttempts; ++attempt) {
    const bool answered = SendFrame(ProgrammingEnableFrame()) == kEnableAnswer;
    // A dead port is the reason, not the chip: its own text, no second box.
    if (PortLost()) return;
    if (answered) return;
  }
  ui_.ShowErrorBox(kInitFailedBox);
  status_.Set(kInitFailedStatus);
  ShowStatus();
  Fail();
}

void ChipProtocol::HoldBeforeIdle() {
  // The idle value may drop RST, which needs 10 ticks after the line change
  // before it; the fixed bit timing's wait after SCK falls gives them by
  // itself, the fast timing does not.
  if (link_.FastBitsOn()) link_.TickDelay(10);
}

void ChipProtocol::EndProgramming() {
  ResetAndEnable();
  HoldBeforeIdle();
  if (!portLost_) link_.SetIdleLines();
  ReleaseUnlessHeld();
  // The idle value or the release itself may be what failed.
  PortLost();
}

bool ChipProtocol::PortLost() {
  if (portLost_) return true;
  std::string reason;
  if (!link_.PortFailed(reason)) return false;
  portLost_ = true;
  PortUnavailable = true;
  ui_.ShowErrorBox("Fatal error:\n\n" + reason + "\n\n");
  status_.Set(reason);
  ShowStatus();
  Fail();
  return true;
}

bool ChipProtocol::MustStop() {
  return PortLost() || link_.StopRequested.load();
}

void ChipProtocol::StopNow() {
  if (!portLost_) {
    StoppedOnRequest = true;
    HoldBeforeIdle();
    link_.SetIdleLines();
  }
  ReleaseUnlessHeld();
  PortLost();
  if (OperationFailed == 0) Fail();
}

void ChipProtocol::EndHold() {
  holdPort_ = false;
  if (!claimed_) return;
  ReleasePort();
  PortLost();
}

std::uint8_t ChipProtocol::SendFrame(std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
  link_.SpiExchange(b1);
  link_.SpiExchange(b2);
  return link_.SpiExchange(b3);
}

}  // namespace torvane
