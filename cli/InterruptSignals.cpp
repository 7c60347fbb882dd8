// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/InterruptSignals.h"

#include <csignal>

namespace torvane {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Lock-free atomics, so the handler may touch them.
std::atomic<std::atomic<bool>*> stopFlag{nullptr};
std::atomic<int> caught{0};
struct sigaction previous[3];
bool installed[3];
struct sigaction previousPipe;
bool pipeIgnored = false;

void OnSignal(int signal) {
  int none = 0;
  if (!caught.compare_exchange_strong(none, signal)) return;
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  for (int i = 0; i < 3; ++i)
    if (installed[i]) sigaction(kSignals[i], &fallback, nullptr);
  if (std::atomic<bool>* stop = stopFlag.load()) stop->store(true);
}

}  // namespace

InterruptSignals::InterruptSignals(std::atomic<bool>& stop) {
  caught.store(0);
  stopFlag.store(&stop);
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a question waiting on the terminal gives up.
  action.sa_flags = 0;
  for (int i = 0; i < 3; ++i) {
    installed[i] = false;
    if (sigaction(kSignals[i], nullptr, &previous[i]) != 0) continue;
    if (previous[i].sa_handler == SIG_IGN) continue;
    installed[i] = sigaction(kSignals[i], &action, nullptr) == 0;
  }
  // A trace FIFO or pipe whose reader went away is a failed write, told as
  // a trace cut short, not the end of the program in the middle of a job.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  pipeIgnored = sigaction(SIGPIPE, &ignore, &previousPipe) == 0;
}

InterruptSignals::~InterruptSignals() {
  for (int i = 0; i < 3; ++i)
    if (installed[i]) sigaction(kSignals[i], &previous[i], nullptr);
  if (pipeIgnored) sigaction(SIGPIPE, &previousPipe, nullptr);
  stopFlag.store(nullptr);
}

int InterruptSignals::Caught() const {
  return caught.load();
}

}  // namespace torvane
