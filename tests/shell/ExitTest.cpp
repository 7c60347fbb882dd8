// SPDX-License-Identifier: GPL-2.0-or-later
// The program's two ways out, run as the program runs them: "&Quit" returns
// 0 from the loop; closing the window during a job stops the job at a frame
// boundary (idle value, port released, backend flushed) before the loop
// returns, and a job that cannot stop ends with the process, with 0.
#include <QApplication>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "chip/HostCable.h"
#include "clock/VirtualClock.h"
#include "port/lpt/LptLines.h"
#include "shell/GuiSession.h"
#include "sim/SimulatedChip.h"

using namespace torvane;

namespace {

// Time that stops at the first wait, so a job never gets past it.
class StuckClock final : public Clock {
 public:
  std::int64_t NowNs() const override { return 0; }
  void WaitNs(std::int64_t) override {
    waiting.store(true);
    std::unique_lock lock(mutex_);
    never_.wait(lock, [] { return false; });
  }
  std::atomic<bool> waiting{false};

 private:
  std::mutex mutex_;
  std::condition_variable never_;
};

// Virtual time that also passes slowly in real time, so a job is still
// running when the window closes.
class SlowClock final : public Clock {
 public:
  std::int64_t NowNs() const override { return inner_.NowNs(); }
  void WaitNs(std::int64_t ns) override {
    inner_.WaitNs(ns);
    std::this_thread::sleep_for(std::chrono::nanoseconds(ns / 500));
  }

 private:
  VirtualClock inner_;
};

// Closes the window once the Read job is in the middle of the code flash.
int StopOnClose(int argc, char** argv) {
  QApplication app(argc, argv);
  SlowClock clock;
  SimulatedChip chip(clock);
  SimulatedPort port(chip);
  LptLines lines(port);
  HostCable cable(lines, clock);
  bool flushedWhileRunning = false;
  bool flushed = false;
  std::unique_ptr<GuiSession> session;
  session = std::make_unique<GuiSession>(cable, clock, LaunchOptions{}, DesktopHooks{}, [&] {
    flushed = true;
    flushedWhileRunning = session->State().BusyFlag.load();
  });
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (chip.FrameCount() >= 50) session->Window().close();
  });
  QTimer::singleShot(0, [&] {
    session->Window().Dispatcher().Dispatch(kCmdRead);
    poll.start(1);
  });
  const int code = session->Run();
  const std::size_t frames = chip.FrameCount();
  const unsigned idle = port.DataRegister(0x378);
  std::printf("loop ended with %d after %zu frames, data register %02X, flushed %d\n", code, frames,
              idle, flushed ? 1 : 0);
  const bool ok = code == 0 && flushed && !flushedWhileRunning && idle == 0x80 && frames < 2048 &&
                  !session->State().BusyFlag.load();
  std::puts(ok ? "stopped cleanly" : "FAILED");
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  if (std::strcmp(argv[1], "stop-on-close") == 0) return StopOnClose(argc, argv);
  const bool closeDuringJob = std::strcmp(argv[1], "close-during-job") == 0;
  QApplication app(argc, argv);
  VirtualClock chipClock;
  SimulatedChip chip(chipClock);
  SimulatedPort port(chip);
  StuckClock stuck;
  VirtualClock quick;
  Clock& clock = closeDuringJob ? static_cast<Clock&>(stuck) : quick;
  LptLines lines(port);
  HostCable cable(lines, clock);
  GuiSession session(cable, clock, {}, {}, [] { std::puts("backend flushed"); });
  // The window closes once the job is stuck in its first wait, so that it
  // cannot come to a stop.
  QTimer stuckYet;
  QObject::connect(&stuckYet, &QTimer::timeout, [&] {
    if (stuck.waiting.load()) session.Window().close();
  });
  QTimer::singleShot(0, [&] {
    if (closeDuringJob) {
      session.Window().Dispatcher().Dispatch(kCmdRead);
      stuckYet.start(1);
    } else {
      session.Window().Dispatcher().Dispatch(kCmdQuit);
    }
  });
  const int code = session.Run();
  // Reached only when no job was left running.
  std::printf("loop ended with %d\n", code);
  return closeDuringJob ? 3 : code;
}
