// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/HeadlessCommands.h"

#include <algorithm>
#include <array>

namespace torvane {
namespace {

constexpr std::array kCommands = {
    HeadlessCommand{.name = "read", .run = RunRead, .changesChip = false},
    HeadlessCommand{.name = "write", .run = RunWrite},
    HeadlessCommand{.name = "verify", .run = RunVerify, .changesChip = false},
    HeadlessCommand{.name = "erase", .run = RunErase},
    HeadlessCommand{.name = "protect", .run = RunProtect},
    HeadlessCommand{.name = "install-bridge", .changesChip = false, .runOnBoard = RunInstallBridge},
};

}  // namespace

std::span<const HeadlessCommand> HeadlessCommands() {
  return kCommands;
}

const HeadlessCommand* HeadlessCommandNamed(std::string_view name) {
  const auto it = std::find_if(kCommands.begin(), kCommands.end(),
                               [&](const HeadlessCommand& c) { return c.name == name; });
  return it == kCommands.end() ? nullptr : &*it;
}

}  // namespace torvane
