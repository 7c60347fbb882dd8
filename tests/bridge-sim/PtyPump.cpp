// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/bridge-sim/PtyPump.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sim_regbit.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace torvane::testing {
namespace {

avr_uart_t* FindUart(avr_t* avr, char name) {
  for (avr_io_t* io = avr->io_port; io; io = io->next)
    if (io->kind && std::strcmp(io->kind, "uart") == 0 &&
        reinterpret_cast<avr_uart_t*>(io)->name == name)
      return reinterpret_cast<avr_uart_t*>(io);
  return nullptr;
}

}  // namespace

PtyPump::~PtyPump() {
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
}

bool PtyPump::Open(avr_t* avr, char uart, std::uint32_t cpuHz, std::uint32_t baud,
                   const UsbChipModel& usb, std::string& error) {
  avr_ = avr;
  usb_ = std::make_unique<UsbChip>(usb);
  if (!(uart_ = FindUart(avr, uart))) {
    error = std::string("the simulated board has no UART ") + uart;
    return false;
  }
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
  avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ(uart), UART_IRQ_OUTPUT),
                          OnOutput, this);
  // Reads of the data register take from this receiver; libsimavr's input
  // side is never fed. (Set directly: libsimavr refuses a second handler.)
  auto& read = avr->io[AVR_DATA_TO_IO(uart_->r_udr)].r;
  read.c = OnDataRead;
  read.param = this;
  avr_cycle_timer_register(avr, usb_->NextFrame(avr->cycle + 1) - avr->cycle, OnFrame, this);
  return true;
}

bool PtyPump::Quiet() const {
  return toHost_.empty() && !usb_->Holding() && next_ == toBoard_.size();
}

void PtyPump::WriteHost() {
  if (toHost_.empty()) return;
  const ssize_t n = write(master_, toHost_.data(), toHost_.size());
  if (n > 0) {
    toHost_.erase(toHost_.begin(), toHost_.begin() + n);
    lastTraffic_ = avr_->cycle;
  }
}

void PtyPump::ReadHost() {
  if (next_ != toBoard_.size()) return;
  toBoard_.clear();
  next_ = 0;
  std::uint8_t buffer[256];
  // Nothing to read, or no host on the other end yet: both just wait.
  const ssize_t n = read(master_, buffer, sizeof buffer);
  if (n <= 0) return;
  toBoard_.assign(buffer, buffer + n);
  lastTraffic_ = avr_->cycle;
  if (boardWaits_) ++hostTurns_;
  boardWaits_ = false;
  Arm();
}

// A USB frame: the host's bytes come in, and what the host's side of the
// pseudo-terminal had no room for goes again.
avr_cycle_count_t PtyPump::OnFrame(avr_t*, avr_cycle_count_t when, void* param) {
  auto* p = static_cast<PtyPump*>(param);
  p->WriteHost();
  p->ReadHost();
  return when + p->usb_->Model().frameCycles;
}

avr_cycle_count_t PtyPump::OnSend(avr_t*, avr_cycle_count_t when, void* param) {
  auto* p = static_cast<PtyPump*>(param);
  p->usb_->Send(when, p->toHost_);
  p->WriteHost();
  return 0;
}

void PtyPump::WaitForHost(std::int64_t timeoutNs) const {
  pollfd p{master_, POLLIN, 0};
  const timespec timeout{static_cast<time_t>(timeoutNs / 1'000'000'000),
                         static_cast<long>(timeoutNs % 1'000'000'000)};
  ppoll(&p, 1, &timeout, nullptr);
}

void PtyPump::Arm() {
  if (armed_ || next_ == toBoard_.size()) return;
  armed_ = true;
  avr_cycle_timer_register(avr_, byteCycles_, Complete, this);
}

// A byte's stop bit: into the receiver if it is on and has room.
avr_cycle_count_t PtyPump::Complete(avr_t* avr, avr_cycle_count_t when, void* param) {
  auto* p = static_cast<PtyPump*>(param);
  const std::uint8_t byte = p->toBoard_[p->next_++];
  p->lastTraffic_ = when;
  if (!avr_regbit_get(avr, p->uart_->rxen)) {
    // lost as on the chip, but no fault of a running firmware
  } else if (p->unread_ == 2) {
    ++p->overruns_;
  } else {
    p->received_[p->unread_++] = byte;
    avr_raise_interrupt(avr, &p->uart_->rxc);
  }
  if (p->next_ < p->toBoard_.size()) return when + p->byteCycles_;
  p->armed_ = false;
  return 0;
}

std::uint8_t PtyPump::OnDataRead(avr_t* avr, avr_io_addr_t addr, void* param) {
  auto* p = static_cast<PtyPump*>(param);
  std::uint8_t byte = 0;
  if (p->unread_ > 0) {
    byte = p->received_[0];
    p->received_[0] = p->received_[1];
    --p->unread_;
  }
  if (p->unread_ > 0)
    avr_raise_interrupt(avr, &p->uart_->rxc);
  else {
    avr_clear_interrupt(avr, &p->uart_->rxc);
    avr_regbit_clear(avr, p->uart_->rxc.raised);
  }
  avr->data[addr] = byte;
  return byte;
}

void PtyPump::OnOutput(avr_irq_t*, std::uint32_t value, void* param) {
  auto* p = static_cast<PtyPump*>(param);
  const avr_cycle_count_t now = p->avr_->cycle;
  p->usb_->FromBoard(static_cast<std::uint8_t>(value), now);
  p->lastTraffic_ = now;
  if (p->usb_->NextSend() <= now) {
    avr_cycle_timer_cancel(p->avr_, OnSend, p);
    p->usb_->Send(now, p->toHost_);
    p->WriteHost();
  } else {
    // Registering again moves a timer already set.
    avr_cycle_timer_register(p->avr_, p->usb_->NextSend() - now, OnSend, p);
  }
}

}  // namespace torvane::testing
