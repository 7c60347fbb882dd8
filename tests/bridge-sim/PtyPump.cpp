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

// A byte that crossed a line at another rate than its receiver's.
std::uint8_t Garbled(std::uint8_t byte) {
  return static_cast<std::uint8_t>((byte << 3 | byte >> 5) ^ 0xA5);
}

std::uint32_t BaudOf(speed_t speed) {
  switch (speed) {
    case B9600:
      return 9600;
    case B19200:
      return 19200;
    case B38400:
      return 38400;
    case B57600:
      return 57600;
    case B115200:
      return 115200;
    case B230400:
      return 230400;
    case B500000:
      return 500000;
    case B1000000:
      return 1000000;
    case B2000000:
      return 2000000;
    default:
      return 0;
  }
}

speed_t SpeedOf(std::uint32_t baud) {
  for (speed_t s : {B57600, B115200, B1000000})
    if (BaudOf(s) == baud) return s;
  return B38400;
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
  cpuHz_ = cpuHz;
  hostBaud_ = baud;
  // A byte on the line: a start bit, 8 data bits and a stop bit.
  byteCycles_ = (static_cast<std::uint64_t>(cpuHz) * 10 + baud - 1) / baud;
  char name[256] = {};
  // The slave stays open here too, so that the host's closing it does not
  // hang up the master; raw, so that nothing echoes the board's bytes; at
  // the board's first rate, for a host that sets none.
  termios raw{};
  cfmakeraw(&raw);
  cfsetispeed(&raw, SpeedOf(baud));
  cfsetospeed(&raw, SpeedOf(baud));
  if (openpty(&master_, &slave_, name, &raw, nullptr) != 0) {
    error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
    return false;
  }
  path_ = name;
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);

  TakeUartOver();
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

// No line printing and no sleeping when the firmware polls the receiver:
// the simulator's pace is the loop's.
void PtyPump::TakeUartOver() {
  std::uint32_t flags = 0;
  avr_ioctl(avr_, AVR_IOCTL_UART_GET_FLAGS(uart_->name), &flags);
  flags &= ~(AVR_UART_FLAG_STDIO | AVR_UART_FLAG_POLL_SLEEP);
  avr_ioctl(avr_, AVR_IOCTL_UART_SET_FLAGS(uart_->name), &flags);
}

void PtyPump::BoardReset() {
  // What the board's UART had sent stays in the USB chip, which the reset
  // does not reach; the bytes on their way to the board go on.
  lastTraffic_ = avr_->cycle;
  armed_ = false;
  unread_ = 0;
  TakeUartOver();
  const avr_cycle_count_t now = avr_->cycle;
  avr_cycle_timer_register(avr_, usb_->NextFrame(now + 1) - now, OnFrame, this);
  if (usb_->Holding())
    avr_cycle_timer_register(avr_, usb_->NextSend() > now ? usb_->NextSend() - now : 1, OnSend,
                             this);
  Arm();
}

std::uint32_t PtyPump::BoardBaud() const {
  const unsigned ubrr = avr_regbit_get(avr_, uart_->ubrrl) | avr_regbit_get(avr_, uart_->ubrrh)
                                                                 << 8;
  const unsigned divisor = avr_regbit_get(avr_, uart_->u2x) ? 8 : 16;
  return cpuHz_ / (divisor * (ubrr + 1));
}

bool PtyPump::RatesMatch() const {
  const std::uint32_t board = BoardBaud();
  const std::uint32_t off = hostBaud_ > board ? hostBaud_ - board : board - hostBaud_;
  return off * 100 <= board * 3;
}

void PtyPump::ReadHostBaud() {
  termios t{};
  if (tcgetattr(master_, &t) != 0) return;
  if (const std::uint32_t baud = BaudOf(cfgetospeed(&t)); baud != 0 && baud != hostBaud_) {
    hostBaud_ = baud;
    byteCycles_ = (static_cast<std::uint64_t>(cpuHz_) * 10 + baud - 1) / baud;
  }
}

bool PtyPump::Quiet() const {
  return toHost_.empty() && !usb_->Holding() && next_ == toBoard_.size();
}

void PtyPump::WriteHost() {
  if (!hostPresent) toHost_.clear();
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
  // The host may have set its rate just before it wrote.
  p->ReadHostBaud();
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
  pollfd p[2] = {{master_, POLLIN, 0}, {alsoWakeOn, POLLIN, 0}};
  const timespec timeout{static_cast<time_t>(timeoutNs / 1'000'000'000),
                         static_cast<long>(timeoutNs % 1'000'000'000)};
  ppoll(p, alsoWakeOn >= 0 ? 2 : 1, &timeout, nullptr);
}

void PtyPump::Arm() {
  if (armed_ || next_ == toBoard_.size()) return;
  armed_ = true;
  avr_cycle_timer_register(avr_, byteCycles_, Complete, this);
}

// A byte's stop bit: into the receiver if it is on and has room.
avr_cycle_count_t PtyPump::Complete(avr_t* avr, avr_cycle_count_t when, void* param) {
  auto* p = static_cast<PtyPump*>(param);
  std::uint8_t byte = p->toBoard_[p->next_++];
  if (!p->RatesMatch()) byte = Garbled(byte);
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
  p->lastTraffic_ = now;
  // With no program on the host's side, the board's bytes go nowhere.
  if (!p->hostPresent) return;
  const auto byte = static_cast<std::uint8_t>(value);
  p->usb_->FromBoard(p->RatesMatch() ? byte : Garbled(byte), now);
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
