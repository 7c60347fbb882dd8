// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/HeadlessRun.h"

#include <cstdio>
#include <string>

#include "app/CommandLine.h"
#include "app/SettingsFile.h"
#include "cli/CommandRun.h"
#include "cli/FileChecks.h"
#include "cli/HeadlessCommands.h"
#include "core/VisibleText.h"

namespace torvane {

int RunHeadless(const LaunchOptions& options, LinkBackend& backend) {
  // Before anything is read or touched: a command without its own entry is
  // never taken for another one.
  const HeadlessCommand* command = HeadlessCommandNamed(options.command);
  if (command == nullptr) {
    std::fprintf(stderr, "torvane: unknown command '%s'\n%s", VisibleText(options.command).c_str(),
                 UsageText().c_str());
    return kExitUsage;
  }
  // The bridge board's own commands need no chip, no settings and no link.
  if (command->runOnBoard) return command->runOnBoard(options);
  if (const std::string note = UnreadableSettingsNote(kSettingsFileName); !note.empty())
    std::fprintf(stderr, "%s\n", note.c_str());
  const Settings::Bytes record = LoadSettingsFile(kSettingsFileName);
  if (const std::string note = UnknownChipNote(kSettingsFileName, record); !note.empty())
    std::fprintf(stderr, "%s\n", note.c_str());
  CommandRun run(options, backend, record);
  return run.Run(*command);
}

}  // namespace torvane
