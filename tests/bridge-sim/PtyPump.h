// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <avr_uart.h>
#include <sim_avr.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/bridge-sim/UsbChip.h"

namespace torvane::testing {

// The simulated board's serial port on a pseudo-terminal behind a USB-serial
// chip, served from the simulator's cycle timers (no thread of its own): at
// each of the chip's frames it reads what the host wrote without blocking,
// and it writes the board's bytes when the chip lets them go (UsbChip). The
// host's bytes complete in the board's receiver one a byte's time at the
// baud rate apart, from the frame after they were written. The receiver is
// the ATmega328P's,
// not libsimavr's 64-byte buffer: it holds two bytes, and a byte that
// completes while two wait unread is lost (an overrun), as is one that comes
// while the receiver is off. The rate the host set on its side (its
// termios, which the master reads at each frame) is the line's: the host's
// bytes take a byte's time at it, and where it is not the rate of the
// board's UART (its UBRR0 and U2X0, within the 3 % a UART takes), every byte
// either way arrives garbled, as on a real line.
class PtyPump {
 public:
  PtyPump() = default;
  PtyPump(const PtyPump&) = delete;
  PtyPump& operator=(const PtyPump&) = delete;
  ~PtyPump();

  // Takes over the receiver of the UART named uart ('0') and opens the
  // pseudo-terminal; false with a text on failure.
  bool Open(avr_t* avr, char uart, std::uint32_t cpuHz, std::uint32_t baud, const UsbChipModel& usb,
            std::string& error);
  // The path the host opens.
  const std::string& Path() const { return path_; }
  // Nothing on its way either way: the board has all the host wrote, and
  // the host all the board sent. A board asleep now waits for the host.
  bool Quiet() const;
  // Noted by the simulator when the board waits for the host: the host's
  // next bytes end a host turn.
  void BoardWaits() { boardWaits_ = true; }
  // How often the board waited for the host's bytes.
  std::size_t HostTurns() const { return hostTurns_; }
  // The cycle of the last byte either way.
  avr_cycle_count_t LastTraffic() const { return lastTraffic_; }
  // Blocks until the host writes, news comes on alsoWakeOn (when set) or
  // timeoutNs have passed.
  void WaitForHost(std::int64_t timeoutNs) const;
  int alsoWakeOn = -1;
  // Whether a host has the port open: the board's bytes without one are lost
  // (as a USB-serial chip's are when no program has its port open).
  bool hostPresent = true;
  // After the board's reset, which took the cycle timers: its receiver is
  // empty, the USB chip's frames go on, and the board counts as busy.
  void BoardReset();
  // The rates: the host's, as last read from the terminal, and the UART's.
  std::uint32_t HostBaud() const { return hostBaud_; }
  std::uint32_t BoardBaud() const;
  // The bytes lost to overruns: the firmware read its receiver too late.
  std::size_t Overruns() const { return overruns_; }

 private:
  static void OnOutput(avr_irq_t*, std::uint32_t value, void* param);
  static std::uint8_t OnDataRead(avr_t* avr, avr_io_addr_t addr, void* param);
  static avr_cycle_count_t Complete(avr_t* avr, avr_cycle_count_t when, void* param);
  static avr_cycle_count_t OnFrame(avr_t* avr, avr_cycle_count_t when, void* param);
  static avr_cycle_count_t OnSend(avr_t* avr, avr_cycle_count_t when, void* param);
  void ReadHost();
  void WriteHost();
  void Arm();
  void ReadHostBaud();
  bool RatesMatch() const;
  void TakeUartOver();

  avr_t* avr_ = nullptr;
  avr_uart_t* uart_ = nullptr;
  int master_ = -1, slave_ = -1;
  std::string path_;
  std::uint64_t byteCycles_ = 0;
  std::unique_ptr<UsbChip> usb_;
  std::vector<std::uint8_t> toBoard_, toHost_;
  std::size_t next_ = 0;  // the next byte of toBoard_ on the line
  bool armed_ = false;    // a byte is on the line
  std::uint8_t received_[2] = {};
  unsigned unread_ = 0;
  std::size_t overruns_ = 0;
  avr_cycle_count_t lastTraffic_ = 0;
  std::uint32_t cpuHz_ = 0;
  std::uint32_t hostBaud_ = 0;
  bool boardWaits_ = false;
  std::size_t hostTurns_ = 0;
};

}  // namespace torvane::testing
