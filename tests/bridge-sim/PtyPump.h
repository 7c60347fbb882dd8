// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <sim_avr.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace torvane::testing {

// The simulated board's serial port on a pseudo-terminal, served from the
// simulator's own loop (no thread of its own): Service, called every few
// hundred cycles, reads what the host wrote without blocking and writes
// what the board sent. The model of the link: the host's bytes reach the
// UART's input one a byte's time at the baud rate apart, from the first
// Service after they were written (libsimavr then shows each to the
// firmware a byte's time after it reached an empty input, or after the
// read before it); the board's bytes leave with the first Service after the
// UART sent them. While the UART's input buffer is full the bytes wait
// (libsimavr's buffer holds 64, the ATmega328P's 2, so the simulator cannot
// show a firmware that reads too late).
class PtyPump {
 public:
  // The cycles between two Services (20 us at 16 MHz).
  static constexpr std::uint64_t kServiceCycles = 320;

  PtyPump() = default;
  PtyPump(const PtyPump&) = delete;
  PtyPump& operator=(const PtyPump&) = delete;
  ~PtyPump();

  // Connects to the UART named uart ('0') and opens the pseudo-terminal;
  // false with a text on failure.
  bool Open(avr_t* avr, char uart, std::uint32_t cpuHz, std::uint32_t baud, std::string& error);
  // The path the host opens.
  const std::string& Path() const { return path_; }
  void Service();

 private:
  static void OnOutput(avr_irq_t*, std::uint32_t value, void* param);
  static void OnXon(avr_irq_t*, std::uint32_t value, void* param);
  static void OnXoff(avr_irq_t*, std::uint32_t value, void* param);
  static avr_cycle_count_t Deliver(avr_t* avr, avr_cycle_count_t when, void* param);
  void Arm();

  avr_t* avr_ = nullptr;
  avr_irq_t* input_ = nullptr;
  int master_ = -1, slave_ = -1;
  std::string path_;
  std::uint64_t byteCycles_ = 0;
  std::vector<std::uint8_t> toBoard_, toHost_;
  std::size_t next_ = 0;  // the next byte of toBoard_ to deliver
  bool full_ = false;     // the UART's input buffer is full
  bool armed_ = false;    // a delivery is scheduled
};

}  // namespace torvane::testing
