// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/CommandLineMain.h"

int main(int argc, char** argv) {
  return torvane::RunCommandLine(argc, argv, nullptr);
}
