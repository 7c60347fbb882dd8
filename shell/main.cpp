// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/CommandLineMain.h"
#include "shell/GuiMain.h"

int main(int argc, char** argv) {
  return torvane::RunCommandLine(argc, argv, &torvane::RunGui);
}
