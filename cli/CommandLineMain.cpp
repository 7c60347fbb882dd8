// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/CommandLineMain.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "cli/FileChecks.h"
#include "cli/GangRun.h"
#include "cli/HeadlessCommands.h"
#include "cli/HeadlessRun.h"
#include "core/VisibleText.h"

namespace torvane {
namespace {

// This program's file, to run it once per board: argv[0] need not name it
// when it was found through PATH.
std::string OwnProgram(const char* argv0) {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return argv0;
  return std::string(path, static_cast<std::size_t>(n));
}

}  // namespace

int RunCommandLine(int argc, char** argv, WindowRunner runWindow) {
  LaunchOptions options;
  std::string error;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!ParseCommandLine(args, options, error)) {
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
  // Each board's run is this program again, with that board alone.
  if (IsGang(options)) {
    const std::vector<std::string> boards = GangBoards(options, SystemSerialPorts(), error);
    if (boards.empty()) {
      std::fprintf(stderr, "torvane: %s\n", VisibleText(error).c_str());
      return kExitUsage;
    }
    return RunGang(OwnProgram(argv[0]), args, boards);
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
