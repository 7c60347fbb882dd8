// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <span>
#include <string_view>

namespace torvane {

class CommandRun;
struct LaunchOptions;

// What each command of the command table runs. A command the parser takes
// but this table lacks is refused with the usage text, never run as another.
struct HeadlessCommand {
  std::string_view name = {};
  int (*run)(CommandRun& run) = nullptr;
  // Whether it may change the chip; an interrupted command that may not says
  // that nothing was changed.
  bool changesChip = true;
  // A command for the bridge board itself, which needs no chip and no
  // cable: run in place of run, before any link is made.
  int (*runOnBoard)(const LaunchOptions& options) = nullptr;
};

std::span<const HeadlessCommand> HeadlessCommands();
const HeadlessCommand* HeadlessCommandNamed(std::string_view name);

int RunRead(CommandRun& run);
int RunWrite(CommandRun& run);
int RunVerify(CommandRun& run);
int RunErase(CommandRun& run);
int RunProtect(CommandRun& run);
int RunInstallBridge(const LaunchOptions& options);

}  // namespace torvane
