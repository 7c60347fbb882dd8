// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/bridge-sim/PageWriteWatch.h"

#include <avr_flash.h>

#include <cstring>

namespace torvane::testing {
namespace {

PageWriteWatch* gWatch = nullptr;

constexpr unsigned kSpmcsr = 0x57;         // its data address
constexpr std::uint8_t kPageWrite = 0x05;  // PGWRT | SPMEN
constexpr std::uint32_t kPageBytes = 128;

}  // namespace

bool PageWriteWatch::Install(avr_t* avr, std::string& error) {
  for (avr_io_t* io = avr->io_port; io; io = io->next) {
    if (!io->kind || std::strcmp(io->kind, "flash") != 0) continue;
    original_ = io->ioctl;
    io->ioctl = OnIoctl;
    gWatch = this;
    return true;
  }
  error = "the simulated ATmega328P has no self-programming";
  return false;
}

int PageWriteWatch::OnIoctl(avr_io_t* io, std::uint32_t ctl, void* param) {
  avr_t* avr = io->avr;
  const bool pageWrite = ctl == AVR_IOCTL_FLASH_SPM && (avr->data[kSpmcsr] & 0x1F) == kPageWrite;
  const std::uint32_t page = (avr->data[30] | avr->data[31] << 8) & ~(kPageBytes - 1);
  const int result = gWatch->original_(io, ctl, param);
  if (pageWrite) {
    if (gWatch->flipAt == gWatch->pages_) avr->flash[page + 3] ^= 0x10;
    ++gWatch->pages_;
  }
  return result;
}

}  // namespace torvane::testing
