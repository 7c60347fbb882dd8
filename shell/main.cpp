#include <cstdio>
#include <string>
#include <vector>

#include "shell/CommandLine.h"
#include "shell/HeadlessRun.h"
#include "shell/LinkBackend.h"

#ifdef TORVANE_WITH_GUI
#include "shell/GuiMain.h"
#endif

int main(int argc, char** argv) {
  using namespace torvane;
  LaunchOptions options;
  std::string error;
  if (!ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
    std::fprintf(stderr, "torvane: %s\nTry 'torvane --help'.\n", error.c_str());
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(UsageText().c_str(), stdout);
    return kExitDone;
  }
  if (options.version) {
    std::printf("%s\n", VersionText().c_str());
    return kExitDone;
  }
  auto backend = MakeLinkBackend(options, error);
  if (!backend) {
    std::fprintf(stderr, "torvane: %s\n", error.c_str());
    return kExitUsage;
  }
  if (!options.command.empty()) return RunHeadless(options, *backend);
#ifdef TORVANE_WITH_GUI
  // Qt sees only the program name: every option is ours.
  int qtArgc = 1;
  return RunGui(qtArgc, argv, options, *backend);
#else
  std::fputs("torvane: this build has no window; give a command (see --help).\n", stderr);
  return kExitUsage;
#endif
}
