// SPDX-License-Identifier: GPL-2.0-or-later
#include <cstdlib>
#include <limits>

#include "sim/SimulatedChip.h"

namespace torvane {
namespace {

constexpr const char* kKnownFaults =
    "no-chip-high, no-chip-low, late-enable:K, bad-cell:code:ADDR, bad-cell:data:ADDR, "
    "inverted, vanish:N, port-missing, port-forbidden, port-busy, port-lost:N, "
    "slow-write:ADDR:MS, page-read-low-byte";

// A decimal or 0x-hex number without sign or blanks that fits in unsigned.
bool ParseNumber(const std::string& text, unsigned& value) {
  unsigned base = 10;
  std::size_t i = 0;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    i = 2;
  }
  if (i == text.size()) return false;
  unsigned long long v = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = static_cast<unsigned>(c - 'A' + 10);
    else
      return false;
    v = v * base + digit;
    if (v > std::numeric_limits<unsigned>::max()) return false;
  }
  value = static_cast<unsigned>(v);
  return true;
}

// The number after prefix in text, with a message naming the fault if it is
// missing or malformed.
bool NumberAfter(const std::string& text, const std::string& prefix, const char* example,
                 unsigned& value, std::string& error) {
  if (ParseNumber(text.substr(prefix.size()), value)) return true;
  error =
      "The simulated fault '" + text + "' needs a decimal or 0x-hex number, as in " + example + ".";
  return false;
}

// Milliseconds as a decimal number with an optional fraction ("8", "12.5"),
// above 0 and at most 1000, in nanoseconds.
bool ParseMillis(const std::string& text, std::int64_t& ns) {
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return false;
  char* end = nullptr;
  const double ms = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !(ms > 0) || ms > 1000) return false;
  ns = static_cast<std::int64_t>(ms * 1e6 + 0.5);
  return ns > 0;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

}  // namespace

bool ParseSimFault(const std::string& text, SimFaults& faults, std::string& error) {
  unsigned n = 0;
  if (text == "no-chip-high") {
    faults.noChip = SimFaults::NoChip::MisoHigh;
  } else if (text == "no-chip-low") {
    faults.noChip = SimFaults::NoChip::MisoLow;
  } else if (text == "inverted") {
    faults.inverted = true;
  } else if (text == "page-read-low-byte") {
    faults.pageReadLowByte = true;
  } else if (text == "port-missing") {
    faults.port = SimFaults::PortFault::Missing;
  } else if (text == "port-forbidden") {
    faults.port = SimFaults::PortFault::Forbidden;
  } else if (text == "port-busy") {
    faults.port = SimFaults::PortFault::Busy;
  } else if (StartsWith(text, "late-enable:")) {
    if (!NumberAfter(text, "late-enable:", "late-enable:3", n, error)) return false;
    faults.lateEnableAttempt = n;
  } else if (StartsWith(text, "vanish:")) {
    if (!NumberAfter(text, "vanish:", "vanish:100", n, error)) return false;
    faults.vanishAfterFrames = n;
  } else if (StartsWith(text, "port-lost:")) {
    if (!NumberAfter(text, "port-lost:", "port-lost:5000", n, error)) return false;
    faults.portLostAfter = n;
  } else if (StartsWith(text, "bad-cell:code:") || StartsWith(text, "bad-cell:data:")) {
    const bool code = StartsWith(text, "bad-cell:code:");
    const std::string prefix = code ? "bad-cell:code:" : "bad-cell:data:";
    if (!NumberAfter(text, prefix, code ? "bad-cell:code:0x100" : "bad-cell:data:0x10", n, error))
      return false;
    // Any chip of the table may be in the socket.
    const std::size_t size = code ? LargestLayout().codeSize : LargestLayout().dataSize;
    if (n >= size) {
      error = "The simulated fault '" + text + "' names an address outside the " +
              (code ? "code flash" : "data EEPROM") + " (0 to " + std::to_string(size - 1) + ").";
      return false;
    }
    (code ? faults.badCodeCell : faults.badDataCell) = n;
  } else if (StartsWith(text, "slow-write:")) {
    const std::string rest = text.substr(std::string("slow-write:").size());
    const std::size_t colon = rest.find(':');
    std::int64_t ns = 0;
    if (colon == std::string::npos || !ParseNumber(rest.substr(0, colon), n) ||
        !ParseMillis(rest.substr(colon + 1), ns)) {
      error = "The simulated fault '" + text +
              "' needs an address and a time in milliseconds (above 0, at most 1000), as in "
              "slow-write:0x100:8.";
      return false;
    }
    if (n >= SimulatedChip::kCodeSize) {
      error = "The simulated fault '" + text + "' names an address outside the code flash (0 to " +
              std::to_string(LargestLayout().codeSize - 1) + ").";
      return false;
    }
    faults.slowWrite = SimFaults::SlowWrite{n, ns};
  } else {
    error = "Unknown simulated fault '" + text + "'. Known faults: " + kKnownFaults + ".";
    return false;
  }
  return true;
}

}  // namespace torvane
