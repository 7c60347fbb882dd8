// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/CommandLineMain.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "cli/FileChecks.h"
#include "cli/HeadlessCommands.h"
#include "cli/HeadlessRun.h"
#include "core/VisibleText.h"

namespace torvane {

int RunCommandLine(int argc, char** argv, WindowRunner runWindow) {
  LaunchOptions options;
  std::string error;
  if (!ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
    std::fprintf(stderr, "torvane: %s\nTry 'torvane --help'.\n", VisibleText(error).c_str());
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(UsageText(runWindow != nullptr).c_str(), stdout);
    return kExitDone;
  }
  if (options.version) {
    std::printf("%s\n", VersionText().c_str());
    return kExitDone;
  }
  // The window opens its trace at once; a command checks its own later,
  // with the file it works on.
  if (options.command.empty() && options.traceFile) {
    if (const std::string problem = TraceFileProblem(options); !problem.empty()) {
      std::fprintf(stderr, "torvane: %s\n", VisibleText(problem).c_str());
      return kExitUsage;
    }
  }
  if (const HeadlessCommand* command = HeadlessCommandNamed(options.command);
      command && command->runOnBoard)
    return command->runOnBoard(options);
  auto backend = MakeLinkBackend(options, error);
  if (!backend) {
    std::fprintf(stderr, "torvane: %s\n", VisibleText(error).c_str());
    return kExitUsage;
  }
  if (!options.command.empty()) return RunHeadless(options, *backend);
  if (runWindow == nullptr) {
    std::fputs("torvane: this build has no window; give a command (see --help).\n", stderr);
    return kExitUsage;
  }
  // The window's trace into a FIFO whose reader goes away is a trace cut
  // short, as on the command line (see InterruptSignals), not the end.
  std::signal(SIGPIPE, SIG_IGN);
  // Qt sees only the program name: every option is ours.
  int qtArgc = 1;
  return runWindow(qtArgc, argv, options, *backend);
}

}  // namespace torvane
