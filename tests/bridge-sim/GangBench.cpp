// SPDX-License-Identifier: GPL-2.0-or-later
// Several boards at once against one: a fast Write of the limited layout at
// 12 MHz through torvane-cli on one torvane-bridge-sim, then on four at
// once, each running the real firmware (not a test: it prints the figures
// for the timing table). The boards keep real pace (--sim-pace real), so the
// wall clock is their time, as with boards on a desk, whatever the other
// simulators cost the machine.
//   torvane-gang-bench [BOARDS]   (4 by default)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/bridge-sim/BridgeSimProcess.h"

namespace torvane::testing {
namespace {

constexpr unsigned kImageBytes = 2048 + 64;  // the limited layout

struct GangFigures {
  double wallS = 0;     // the whole command, as its user waits for it
  double boardS = 0;    // the longest board's time, power-on to last change
  double hostCpuS = 0;  // torvane-cli and its runs on the boards
  int exitCode = -1;
};

double BoardSeconds(const std::string& pins) {
  std::int64_t first = -1, end = 0;
  for (const Event& e : PinEvents(pins)) {
    if (!e.write) continue;
    if (first < 0 && (e.value & 2)) first = e.tick;
    end = e.tick;
  }
  return first < 0 ? 0 : static_cast<double>(end - first) / 16e6;
}

GangFigures RunGang(unsigned boards, const std::string& folder) {
  GangFigures figures;
  std::vector<std::unique_ptr<BridgeSim>> sims;
  std::vector<std::string> args = {TORVANE_CLI, "--access", "bridge"};
  for (unsigned b = 0; b < boards; ++b) {
    const std::string pins = folder + "/pins" + std::to_string(b);
    sims.push_back(std::make_unique<BridgeSim>(
        std::vector<std::string>{"--sim-pins=" + pins, "--sim-pace", "real"}));
    args.insert(args.end(), {"--bridge", sims.back()->Port()});
  }
  args.insert(args.end(), {"--fast", "--crystal", "12", "--yes", "write", folder + "/image.bin"});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, STDOUT_FILENO);
    dup2(quiet, STDERR_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  figures.wallS = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  figures.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  figures.hostCpuS = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  for (unsigned b = 0; b < boards; ++b) {
    sims[b]->Stop();
    const std::string pins = folder + "/pins" + std::to_string(b);
    figures.boardS = std::max(figures.boardS, BoardSeconds(pins));
    std::remove(pins.c_str());
  }
  return figures;
}

void Print(const char* what, const GangFigures& f) {
  std::printf("%s: exit %d, wall %.3f s, board %.3f s, host CPU %.3f s (%.2f %% of one core)\n",
              what, f.exitCode, f.wallS, f.boardS, f.hostCpuS, 100 * f.hostCpuS / f.wallS);
}

}  // namespace
}  // namespace torvane::testing

int main(int argc, char** argv) {
  using namespace torvane::testing;
  const unsigned boards = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 4;
  if (boards < 2 || boards > 16) {
    std::fprintf(stderr, "usage: torvane-gang-bench [BOARDS from 2 to 16]\n");
    return 2;
  }
  char dir[] = "/tmp/torvane-gang-bench-XXXXXX";
  if (!mkdtemp(dir)) return 2;
  const std::string folder = dir;
  {
    std::ofstream image(folder + "/image.bin", std::ios::binary);
    for (unsigned a = 0; a < kImageBytes; ++a)
      image.put(static_cast<char>((a * 13 + 7) % 255));  // never 0xFF
  }
  const GangFigures one = RunGang(1, folder);
  const GangFigures many = RunGang(boards, folder);
  std::remove((folder + "/image.bin").c_str());
  rmdir(dir);
  Print("1 board", one);
  Print((std::to_string(boards) + " boards").c_str(), many);
  std::printf("%u boards / 1: wall %.4f, board %.4f\n", boards, many.wallS / one.wallS,
              many.boardS / one.boardS);
  return one.exitCode == 0 && many.exitCode == 0 ? 0 : 1;
}
