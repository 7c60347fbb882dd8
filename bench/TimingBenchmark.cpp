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

// Fast programming: whole Write jobs at the chip's own limits, against the
// floors the frames and the chip's write cycles set.
class FixedWaitClock final : public Clock {
 public:
  explicit FixedWaitClock(Clock& inner) : inner_(inner) {}
  std::int64_t NowNs() const override { return inner_.NowNs(); }
  void WaitNs(std::int64_t ns) override {
    // Bit waits are microseconds; the programming-mode, erase and lock-bit
    // waits are milliseconds.
    if (ns >= 1'000'000) fixed_ += ns;
    inner_.WaitNs(ns);
  }
  std::int64_t fixed_ = 0;

 private:
  Clock& inner_;
};

enum class FastCase { Full, OneKilobyte, OnePercent };

const char* FastCaseName(FastCase c) {
  return c == FastCase::Full          ? "full write"
         : c == FastCase::OneKilobyte ? "1 KB, blank"
                                      : "1 % diff";
}

struct WriteRun {
  double wall = 0, cpu = 0, frameFloor = 0, chipFloor = 0;
  std::size_t frames = 0, violations = 0;
  unsigned written = 0, failures = 0;
};

std::uint8_t FastPattern(unsigned a) {
  return static_cast<std::uint8_t>((a * 13 + 7) % 255);  // never 0xFF
}

WriteRun RunWrite(FastCase c, bool fast, std::uint32_t crystalHz, ImageLayout layout) {
  MonotonicClock real;
  FixedWaitClock clock(real);
  SimulatedChip chip(real);
  SimulatedPort port(chip, [] { return false; });
  PortLink link(port, clock);
  chip.FollowProgramSpeed([&link] { return link.FastBitsOn(); });
  QuietInterface ui;
  StatusText status;
  ChipProtocol protocol(link, ui, status);
  ImageBuffer image;
  image.SetLayout(layout);
  Settings settings;
  settings.Assign(Settings::kDefaults);
  for (unsigned a = 0; a < layout.Size(); ++a) {
    const bool blank = c == FastCase::OneKilobyte && a >= 1024;
    image.Set(a, blank ? 0xFF : FastPattern(a));
  }
  if (c == FastCase::OnePercent) {
    settings.Set(Settings::AutoChipErase, 0);
    for (unsigned a = 0; a < layout.codeSize; ++a) chip.SetCode(a, image.Get(a));
    for (unsigned a = 0; a < layout.dataSize; ++a)
      chip.SetData(a, image.Get(layout.DataOffset() + a));
    for (unsigned a = 0; a < layout.Size(); a += 100)
      image.Set(a, static_cast<std::uint8_t>(image.Get(a) ^ 0x5A));
  }
  ChipOperations ops(protocol, image);
  ops.Fast.On = fast;
  ops.Fast.CrystalHz = crystalHz;
  std::atomic<bool> busy{true};
  std::atomic<std::uint8_t> viewer{0};
  JobContext job{ops, settings, busy, viewer};

  const std::int64_t start = real.NowNs();
  const double cpuStart = CpuSeconds();
  WriteJob(job);
  WriteRun r;
  r.wall = static_cast<double>(real.NowNs() - start) / 1e9;
  r.cpu = CpuSeconds() - cpuStart;
  r.frames = chip.FrameCount();
  r.violations = chip.ViolationCount();
  r.failures = protocol.FailureCount;
  r.written = ops.Fast.Written;
  const double frame = 24.0 * static_cast<double>(FastBitTimingFor(crystalHz).BitNs()) / 1e9;
  const double fixed = static_cast<double>(clock.fixed_) / 1e9;
  r.frameFloor = static_cast<double>(r.frames) * frame + fixed;
  const double cycle = static_cast<double>(chip.Board().writeCycleNs) / 1e9;
  const double bytes = static_cast<double>(layout.Size());
  r.chipFloor = r.written * (cycle + 2 * frame) + (bytes - r.written) * frame +
                static_cast<double>(chip.EnableFrameCount()) * frame + fixed;
  return r;
}

bool MeasureFastWrites(ImageLayout layout) {
  std::printf("\nfast programming, %s layout (%zu bytes), simulated chip, %.1f ms write cycle\n",
              layout == kFullChipLayout ? "full" : "small", layout.Size(),
              static_cast<double>(SimBoard{}.writeCycleNs) / 1e6);
  std::printf("normal mode for comparison (its time does not depend on the contents):\n");
  const WriteRun normalErase = RunWrite(FastCase::Full, false, 0, layout);
  const WriteRun normalKeep = RunWrite(FastCase::OnePercent, false, 0, layout);
  std::printf("  erase on  %.3f s   erase off  %.3f s\n", normalErase.wall, normalKeep.wall);
  std::printf(
      "| case | crystal | written | frames | wall s | frame floor s | wall/frame | chip floor s "
      "| wall/chip | CPU/wall | speed-up |\n|---|---|---|---|---|---|---|---|---|---|---|\n");
  bool ok = normalErase.violations == 0 && normalKeep.violations == 0;
  for (FastCase c : {FastCase::Full, FastCase::OneKilobyte, FastCase::OnePercent}) {
    for (std::uint32_t hz : {3'000'000u, 12'000'000u}) {
      const WriteRun r = RunWrite(c, true, hz, layout);
      const double normal = c == FastCase::OnePercent ? normalKeep.wall : normalErase.wall;
      std::printf(
          "| %s | %u MHz | %u | %zu | %.3f | %.3f | %.4f | %.3f | %.4f | %.3f | %.1fx |%s\n",
          FastCaseName(c), hz / 1'000'000, r.written, r.frames, r.wall, r.frameFloor,
          r.wall / r.frameFloor, r.chipFloor, r.wall / r.chipFloor, r.cpu / r.wall, normal / r.wall,
          r.violations || r.failures ? " VIOLATIONS OR FAILURES" : "");
      ok = ok && r.violations == 0 && r.failures == 0;
    }
  }
  return ok;
}

}  // namespace
}  // namespace torvane

int main(int argc, char** argv) {
  using namespace torvane;
  std::printf("cores: %ld\n", sysconf(_SC_NPROCESSORS_ONLN));
  // "fast": only the fast-programming rows.
  if (argc > 1 && std::string(argv[1]) == "fast")
    return MeasureFastWrites(kLimitedLayout) && MeasureFastWrites(kFullChipLayout) ? 0 : 1;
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
  ok = MeasureFastWrites(kLimitedLayout) && ok;
  ok = MeasureFastWrites(kFullChipLayout) && ok;
  std::printf(ok ? "timing: every wait at least as long as mandated\n" : "timing: FAILED\n");
  return ok ? 0 : 1;
}
