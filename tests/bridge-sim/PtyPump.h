// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <avr_uart.h>
#include <sim_avr.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace torvane::testing {

// The simulated board's serial port on a pseudo-terminal, served from the
// simulator's own loop (no thread of its own): Service, called every few
// hundred cycles, reads what the host wrote without blocking and writes
// what the board sent. The model of the link: the host's bytes complete in
// the board's receiver one a byte's time at the baud rate apart, from the
// first Service after they were written; the board's bytes leave with the
// first Service after the UART sent them. The receiver is the ATmega328P's,
// not libsimavr's 64-byte buffer: it holds two bytes, and a byte that
// completes while two wait unread is lost (an overrun), as is one that comes
// while the receiver is off. The rate the host set on its side (its
// termios, which the master reads) is the line's: the host's bytes take a
// byte's time at it, and where it is not the rate of the board's UART (its
// UBRR0 and U2X0, within the 2 % a UART takes), every byte either way
// arrives garbled, as on a real line.
class PtyPump {
 public:
  // The cycles between two Services (20 us at 16 MHz).
  static constexpr std::uint64_t kServiceCycles = 320;

  PtyPump() = default;
  PtyPump(const PtyPump&) = delete;
  PtyPump& operator=(const PtyPump&) = delete;
  ~PtyPump();

  // Takes over the receiver of the UART named uart ('0') and opens the
  // pseudo-terminal; false with a text on failure.
  bool Open(avr_t* avr, char uart, std::uint32_t cpuHz, std::uint32_t baud, std::string& error);
  // The path the host opens.
  const std::string& Path() const { return path_; }
  void Service();
  // The cycle of the last byte either way.
  avr_cycle_count_t LastTraffic() const { return lastTraffic_; }
  // Blocks until the host writes, news comes on alsoWakeOn (when set) or
  // timeoutNs have passed.
  void WaitForHost(std::int64_t timeoutNs) const;
  int alsoWakeOn = -1;
  // Whether a host has the port open: the board's bytes without one are lost
  // (as a USB-serial chip's are when no program has its port open).
  bool hostPresent = true;
  // The bytes lost to overruns: the firmware read its receiver too late.
  std::size_t Overruns() const { return overruns_; }
  // After the board's reset: its receiver is empty and any byte on the line
  // starts again at the next Service. (The reset took the cycle timer.)
  void BoardReset();
  // The rates: the host's, as last read from the terminal, and the UART's.
  std::uint32_t HostBaud() const { return hostBaud_; }
  std::uint32_t BoardBaud() const;

 private:
  static void OnOutput(avr_irq_t*, std::uint32_t value, void* param);
  static std::uint8_t OnDataRead(avr_t* avr, avr_io_addr_t addr, void* param);
  static avr_cycle_count_t Complete(avr_t* avr, avr_cycle_count_t when, void* param);
  void Arm();
  void ReadHostBaud();
  bool RatesMatch() const;
  void TakeUartOver();

  avr_t* avr_ = nullptr;
  avr_uart_t* uart_ = nullptr;
  int master_ = -1, slave_ = -1;
  std::string path_;
  std::uint64_t byteCycles_ = 0;
  std::vector<std::uint8_t> toBoard_, toHost_;
  std::size_t next_ = 0;  // the next byte of toBoard_ on the line
  bool armed_ = false;    // a byte is on the line
  std::uint8_t received_[2] = {};
  unsigned unread_ = 0;
  std::size_t overruns_ = 0;
  avr_cycle_count_t lastTraffic_ = 0;
  std::uint32_t cpuHz_ = 0;
  std::uint32_t hostBaud_ = 0;
  avr_cycle_count_t baudReadAt_ = 0;
};

}  // namespace torvane::testing
