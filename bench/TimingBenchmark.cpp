// Real-clock timing of whole jobs on the simulated chip: how close the waits
// come to what the protocol mandates, and how much CPU they burn.
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <string>

#include "link/ChipOperations.h"
#include "link/Jobs.h"
#include "link/MonotonicClock.h"
#include "link/PpdevPort.h"
#include "sim/SimulatedChip.h"

namespace torvane {
namespace {

// Passes waits on to the real clock and adds up what was asked for.
class CountingClock final : public Clock {
 public:
  explicit CountingClock(Clock& inner) : inner_(inner) {}
  std::int64_t NowNs() const override { return inner_.NowNs(); }
  void WaitNs(std::int64_t ns) override {
    mandated_ += ns;
    inner_.WaitNs(ns);
  }
  std::int64_t mandated_ = 0;

 private:
  Clock& inner_;
};

class QuietInterface final : public UserInterface {
 public:
  void ShowStatus(const std::string&) override {}
  void SetProgress(std::uint16_t, unsigned) override {}
  void ShowProgressBar(bool) override {}
  bool IsBoxChecked(MemoryBox) override { return true; }
  void ShowErrorBox(const std::string& text) override {
    std::fprintf(stderr, "error: %s\n", text.c_str());
  }
  bool AskOkCancel(const std::string&) override { return true; }
  std::optional<std::string> ChooseFile(FileDialogMode, const std::string&) override { return {}; }
  void OpenLink(const std::string&) override {}
  void RepaintHexView() override {}
};

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

bool MeasureJob(const char* name, void (*routine)(JobContext&),
                ImageLayout layout = kLimitedLayout) {
  MonotonicClock real;
  CountingClock clock(real);
  SimulatedChip chip(real);
  SimulatedPort port(chip, [] { return false; });
  PortLink link(port, clock);
  QuietInterface ui;
  StatusText status;
  ChipProtocol protocol(link, ui, status);
  ImageBuffer image;
  image.SetLayout(layout);
  for (unsigned a = 0; a < image.Size(); ++a) image.Set(a, static_cast<std::uint8_t>(a * 13));
  ChipOperations ops(protocol, image);
  Settings settings;
  settings.Assign(Settings::kDefaults);
  std::atomic<bool> busy{true};
  std::atomic<std::uint8_t> viewer{0};
  JobContext job{ops, settings, busy, viewer};

  const std::int64_t start = real.NowNs();
  const double cpuStart = CpuSeconds();
  routine(job);
  const double wall = static_cast<double>(real.NowNs() - start) / 1e9;
  const double cpu = CpuSeconds() - cpuStart;
  const double mandated = static_cast<double>(clock.mandated_) / 1e9;
  std::printf(
      "%-9s %-7s wall %8.3f s  mandated waits %8.3f s  ratio %.4f  cpu/wall %.3f  violations %zu  "
      "failures %u\n",
      name, layout == kFullChipLayout ? "full" : "limited", wall, mandated, wall / mandated,
      cpu / wall, chip.ViolationCount(), protocol.FailureCount.load());
  return wall >= mandated && chip.ViolationCount() == 0 && protocol.FailureCount == 0;
}

void MeasurePortAccess(const char* name, PortAccess& port, std::uint16_t base) {
  std::string error;
  if (!port.Claim(base, error)) {
    std::printf("%-9s port access: not available (%s)\n", name, error.c_str());
    return;
  }
  MonotonicClock clock;
  constexpr int kAccesses = 200000;
  const std::int64_t start = clock.NowNs();
  for (int i = 0; i < kAccesses / 2; ++i) {
    port.WritePort(base, static_cast<std::uint8_t>(0x80 | (i & 0x07)));
    port.ReadPort(static_cast<std::uint16_t>(base + 1));
  }
  const double ns = static_cast<double>(clock.NowNs() - start) / kAccesses;
  port.WritePort(base, 0x80);
  port.Release();
  std::printf("%-9s port access: %.1f ns each\n", name, ns);
}

}  // namespace
}  // namespace torvane

int main() {
  using namespace torvane;
  std::printf("cores: %ld\n", sysconf(_SC_NPROCESSORS_ONLN));
  bool ok = MeasureJob("WriteJob", WriteJob);
  ok = MeasureJob("ReadJob", ReadJob) && ok;
  // The whole chip: about five times as long, over two minutes for the write.
  ok = MeasureJob("WriteJob", WriteJob, kFullChipLayout) && ok;
  ok = MeasureJob("ReadJob", ReadJob, kFullChipLayout) && ok;
  {
    MonotonicClock clock;
    SimulatedChip chip(clock);
    SimulatedPort port(chip, [] { return false; });
    MeasurePortAccess("simulated", port, 0x378);
  }
  {
    PpdevPort port;
    MeasurePortAccess("ppdev", port, 0x378);
  }
  std::printf(ok ? "timing: every wait at least as long as mandated\n" : "timing: FAILED\n");
  return ok ? 0 : 1;
}
