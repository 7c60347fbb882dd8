// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/OptionValues.h"

#include <charconv>
#include <cstdlib>
#include <map>

namespace torvane {

bool ParsePort(const std::string& value, LaunchOptions& options) {
  static const std::map<std::string, int> kNames = {{"lpt1", 0}, {"lpt2", 1}, {"lpt3", 2},
                                                    {"LPT1", 0}, {"LPT2", 1}, {"LPT3", 2}};
  if (auto it = kNames.find(value); it != kNames.end()) {
    options.portIndex = it->second;
    return true;
  }
  const std::string prefix = "/dev/parport";
  if (value.rfind(prefix, 0) != 0) return false;
  // The kernel numbers its ports from 0; 255 is far beyond any machine.
  constexpr unsigned kHighestPort = 255;
  unsigned n = 0;
  const char* first = value.data() + prefix.size();
  const char* last = value.data() + value.size();
  const auto [end, err] = std::from_chars(first, last, n);
  if (first == last || *first == '+' || err != std::errc() || end != last || n > kHighestPort)
    return false;
  options.portDevice = value;
  // parport0..2 are LPT 1..3; the address then matches in traces too.
  if (n <= 2) options.portIndex = static_cast<int>(n);
  return true;
}

bool ParseDecimal(const std::string& text, double& value) {
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size();
}

bool ParseWholeNumber(const std::string& text, std::uint64_t& value) {
  if (text.empty() || text.size() > 20) return false;
  std::uint64_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (n > (UINT64_MAX - digit) / 10) return false;
    n = n * 10 + digit;
  }
  value = n;
  return true;
}

bool ParseMegahertz(const std::string& text, double low, double high, std::uint32_t& hz) {
  double mhz = 0;
  if (!ParseDecimal(text, mhz) || mhz < low || mhz > high) return false;
  hz = static_cast<std::uint32_t>(mhz * 1e6 + 0.5);
  return true;
}

}  // namespace torvane
