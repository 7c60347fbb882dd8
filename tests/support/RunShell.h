// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace torvane::testing {

struct ShellResult {
  int exitCode;        // -1 when the command did not exit normally
  std::string output;  // what it printed
};

// Runs a shell command and collects what it prints.
inline ShellResult RunShell(const std::string& command) {
  ShellResult result{-1, ""};
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  const int status = pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace torvane::testing
