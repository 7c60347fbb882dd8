// The program's two ways out, run as the program runs them: "&Quit" returns
// 0 from the loop, and closing the window while a job cannot finish ends the
// process at once with 0 instead of waiting for the job.
#include <QApplication>
#include <QTimer>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "link/VirtualClock.h"
#include "shell/GuiSession.h"
#include "sim/SimulatedChip.h"

using namespace torvane;

namespace {

// Time that stops at the first wait, so a job never gets past it.
class StuckClock final : public Clock {
 public:
  std::int64_t NowNs() const override { return 0; }
  void WaitNs(std::int64_t) override {
    std::unique_lock lock(mutex_);
    never_.wait(lock, [] { return false; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable never_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const bool closeDuringJob = std::strcmp(argv[1], "close-during-job") == 0;
  QApplication app(argc, argv);
  VirtualClock chipClock;
  SimulatedChip chip(chipClock);
  SimulatedPort port(chip, [] { return false; });
  StuckClock stuck;
  VirtualClock quick;
  Clock& clock = closeDuringJob ? static_cast<Clock&>(stuck) : quick;
  GuiSession session(port, clock, {}, {}, [] { std::puts("backend flushed"); });
  QTimer::singleShot(0, [&] {
    if (closeDuringJob) {
      session.Window().Dispatcher().Dispatch(kCmdRead);
      session.Window().close();
    } else {
      session.Window().Dispatcher().Dispatch(kCmdQuit);
    }
  });
  const int code = session.Run();
  // Reached only when no job was left running.
  std::printf("loop ended with %d\n", code);
  return closeDuringJob ? 3 : code;
}
