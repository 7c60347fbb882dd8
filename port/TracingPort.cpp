// SPDX-License-Identifier: GPL-2.0-or-later
#include "port/TracingPort.h"

namespace torvane {
namespace {

constexpr std::size_t kFlushAt = 1 << 16;

char* PutDecimal(char* p, std::uint64_t v) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) *p++ = digits[--n];
  return p;
}

char* PutHex(char* p, unsigned v, int width) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (int shift = (width - 1) * 4; shift >= 0; shift -= 4) *p++ = kDigits[(v >> shift) & 0xF];
  return p;
}

char* FormatInto(char* p, std::int64_t sinceStartNs, bool write, std::uint16_t port,
                 std::uint8_t value) {
  const std::uint64_t ns = sinceStartNs < 0 ? 0 : static_cast<std::uint64_t>(sinceStartNs);
  p = PutDecimal(p, ns / 1000);
  *p++ = '.';
  const unsigned frac = static_cast<unsigned>(ns % 1000);
  *p++ = static_cast<char>('0' + frac / 100);
  *p++ = static_cast<char>('0' + frac / 10 % 10);
  *p++ = static_cast<char>('0' + frac % 10);
  *p++ = ' ';
  *p++ = write ? 'W' : 'R';
  *p++ = ' ';
  p = PutHex(p, port, 3);
  *p++ = ' ';
  return PutHex(p, value, 2);
}

}  // namespace

TracingPort::TracingPort(PortAccess& inner, Clock& clock)
    : inner_(inner), clock_(clock), startNs_(clock.NowNs()) {
  buffer_.reserve(kFlushAt + 64);
}

TracingPort::~TracingPort() {
  Finish();
}

void TracingPort::WriteTo(std::unique_ptr<TraceFile> file) {
  std::lock_guard lock(mutex_);
  file_ = std::move(file);
}

void TracingPort::Finish() {
  Flush();
  std::lock_guard lock(mutex_);
  if (file_) file_->Finish();
}

std::string TracingPort::Error() {
  std::lock_guard lock(mutex_);
  return file_ ? file_->Error() : std::string();
}

std::string TracingPort::FormatLine(std::int64_t sinceStartNs, bool write, std::uint16_t port,
                                    std::uint8_t value) {
  char line[64];
  char* end = FormatInto(line, sinceStartNs, write, port, value);
  return std::string(line, end);
}

void TracingPort::Log(bool write, std::uint16_t port, std::uint8_t value) {
  char line[64];
  char* end = FormatInto(line, clock_.NowNs() - startNs_, write, port, value);
  *end++ = '\n';
  std::lock_guard lock(mutex_);
  buffer_.append(line, end);
  if (buffer_.size() >= kFlushAt && file_) {
    file_->Append(buffer_.data(), buffer_.size());
    buffer_.clear();
  }
}

void TracingPort::AppendLine(std::string_view line) {
  std::lock_guard lock(mutex_);
  buffer_.append(line);
  buffer_.push_back('\n');
  if (buffer_.size() >= kFlushAt && file_) {
    file_->Append(buffer_.data(), buffer_.size());
    buffer_.clear();
  }
}

void TracingPort::Release() {
  inner_.Release();
  Flush();
}

void TracingPort::WritePort(std::uint16_t port, std::uint8_t value) {
  inner_.WritePort(port, value);
  Log(true, port, value);
}

std::uint8_t TracingPort::ReadPort(std::uint16_t port) {
  const std::uint8_t value = inner_.ReadPort(port);
  Log(false, port, value);
  return value;
}

void TracingPort::Flush() {
  std::lock_guard lock(mutex_);
  if (!file_) return;
  if (!buffer_.empty()) file_->Append(buffer_.data(), buffer_.size());
  buffer_.clear();
}

}  // namespace torvane
