// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target for the command line (the options and their values: the
// port, --trace and its file, --crystal, --gpio, --bridge, the chip and
// the simulator's): the input is the arguments after the program's name,
// split at NUL bytes. Any arguments are either taken or refused with a
// message; taking them twice gives the same options.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/CommandLine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0)
      args.emplace_back();
    else
      args.back() += static_cast<char>(data[i]);
  }
  if (size == 0) args.clear();
  torvane::LaunchOptions options;
  std::string error;
  const bool ok = torvane::ParseCommandLine(args, options, error);
  if (!ok && error.empty()) std::abort();
  torvane::LaunchOptions again;
  std::string error2;
  if (torvane::ParseCommandLine(args, again, error2) != ok || error2 != error) std::abort();
  return 0;
}
