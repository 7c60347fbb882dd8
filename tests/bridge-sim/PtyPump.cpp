// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/bridge-sim/PtyPump.h"

#include <avr_uart.h>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace torvane::testing {

PtyPump::~PtyPump() {
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
}

bool PtyPump::Open(avr_t* avr, char uart, std::uint32_t cpuHz, std::uint32_t baud,
                   std::string& error) {
  avr_ = avr;
  // A byte on the line: a start bit, 8 data bits and a stop bit.
  byteCycles_ = (static_cast<std::uint64_t>(cpuHz) * 10 + baud - 1) / baud;
  char name[256] = {};
  // The slave stays open here too, so that the host's closing it does not
  // hang up the master; raw, so that nothing echoes the board's bytes.
  termios raw{};
  cfmakeraw(&raw);
  if (openpty(&master_, &slave_, name, &raw, nullptr) != 0) {
    error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
    return false;
  }
  path_ = name;
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);

  // No line printing and no sleeping when the firmware polls the receiver:
  // the simulator's pace is the loop's.
  std::uint32_t flags = 0;
  avr_ioctl(avr, AVR_IOCTL_UART_GET_FLAGS(uart), &flags);
  flags &= ~(AVR_UART_FLAG_STDIO | AVR_UART_FLAG_POLL_SLEEP);
  avr_ioctl(avr, AVR_IOCTL_UART_SET_FLAGS(uart), &flags);
  input_ = avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ(uart), UART_IRQ_INPUT);
  avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ(uart), UART_IRQ_OUTPUT),
                          OnOutput, this);
  avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ(uart), UART_IRQ_OUT_XON), OnXon,
                          this);
  avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ(uart), UART_IRQ_OUT_XOFF),
                          OnXoff, this);
  return true;
}

void PtyPump::Service() {
  if (!toHost_.empty()) {
    const ssize_t n = write(master_, toHost_.data(), toHost_.size());
    if (n > 0) toHost_.erase(toHost_.begin(), toHost_.begin() + n);
  }
  if (next_ == toBoard_.size()) {
    toBoard_.clear();
    next_ = 0;
    std::uint8_t buffer[256];
    // Nothing to read, or no host on the other end yet: both just wait.
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) toBoard_.assign(buffer, buffer + n);
  }
  Arm();
}

void PtyPump::Arm() {
  if (armed_ || full_ || next_ == toBoard_.size()) return;
  armed_ = true;
  avr_cycle_timer_register(avr_, 1, Deliver, this);
}

avr_cycle_count_t PtyPump::Deliver(avr_t*, avr_cycle_count_t when, void* param) {
  auto* p = static_cast<PtyPump*>(param);
  if (p->full_ || p->next_ == p->toBoard_.size()) {
    p->armed_ = false;
    return 0;
  }
  avr_raise_irq(p->input_, p->toBoard_[p->next_++]);
  return when + p->byteCycles_;
}

void PtyPump::OnOutput(avr_irq_t*, std::uint32_t value, void* param) {
  static_cast<PtyPump*>(param)->toHost_.push_back(static_cast<std::uint8_t>(value));
}

void PtyPump::OnXon(avr_irq_t*, std::uint32_t, void* param) {
  auto* p = static_cast<PtyPump*>(param);
  p->full_ = false;
  p->Arm();
}

void PtyPump::OnXoff(avr_irq_t*, std::uint32_t, void* param) {
  static_cast<PtyPump*>(param)->full_ = true;
}

}  // namespace torvane::testing
