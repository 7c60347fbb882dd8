// SPDX-License-Identifier: GPL-2.0-or-later
// Real-clock timing of whole jobs on the simulated chip: how close the waits
// come to what the protocol mandates, how much CPU they burn, the worst single
// overshoot, and which scheduling the job thread got; idle and with every
// core kept busy by child processes the benchmark starts and stops itself.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "app/Jobs.h"
#include "bench/BenchJob.h"
#include "bench/QuietInterface.h"
#include "chip/ChipOperations.h"
#include "clock/MonotonicClock.h"
#include "port/ppdev/PpdevPort.h"
#include "sim/SimulatedChip.h"

namespace torvane {
namespace {

// Passes waits on to the real clock, adds up what was asked for and keeps
// the worst overshoot; notes what the job thread was given.
class CountingClock final : public Clock {
 public:
  explicit CountingClock(MonotonicClock& inner) : inner_(inner) {}
  std::int64_t NowNs() const override { return inner_.NowNs(); }
  void WaitNs(std::int64_t ns) override {
    mandated_ += ns;
    const std::int64_t start = inner_.NowNs();
    inner_.WaitNs(ns);
    const std::int64_t over = inner_.NowNs() - start - ns;
    if (over > worstOverNs_) {
      worstOverNs_ = over;
      worstWaitNs_ = ns;
    }
    if (over > 1'000'000) ++overOneMs_;
    overs_.push_back(over);
    waits_.push_back(ns);
  }
  void JobStarted() override {
    inner_.JobStarted();
    grant_ = inner_.ThreadGrant();
    marginNs_ = inner_.ThreadSleepMarginNs();
  }
  void JobEnded() override {
    endMarginNs_ = inner_.ThreadSleepMarginNs();
    inner_.JobEnded();
  }

  std::int64_t mandated_ = 0;
  std::int64_t worstOverNs_ = 0;
  std::int64_t worstWaitNs_ = 0;
  unsigned overOneMs_ = 0;
  std::vector<std::int64_t> overs_;
  std::vector<std::int64_t> waits_;
  RealTimeGrant grant_;
  std::int64_t marginNs_ = 0;
  std::int64_t endMarginNs_ = 0;

 private:
  MonotonicClock& inner_;
};

// The least CPU per wall a sleep-then-spin wait allows on this machine: each
// wait spins for as long as the sleeps wake late (their 99th percentile) or
// all of it if shorter, and the time in between is slept.
double SpinFloor(const std::vector<std::int64_t>& waits, std::int64_t wakeUpNs, double wallS) {
  double spun = 0;
  for (std::int64_t w : waits) spun += static_cast<double>(std::min(w, wakeUpNs));
  return spun / 1e9 / wallS;
}

// Real time plus the waits skipped: the chip sees every wait kept while
// nothing waits, so the cost of the accesses alone shows.
class SkippingClock final : public Clock {
 public:
  std::int64_t NowNs() const override { return real_.NowNs() + skipped_; }
  void WaitNs(std::int64_t ns) override { skipped_ += ns; }

 private:
  MonotonicClock real_;
  std::int64_t skipped_ = 0;
};

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::string LoadAverage() {
  double one = 0;
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &one) != 1) one = 0;
    std::fclose(f);
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", one);
  return text;
}

// One spinning child process per core, at normal priority.
class BusyCores {
 public:
  explicit BusyCores(long cores) {
    for (long i = 0; i < cores; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        volatile unsigned long n = 0;
        for (;;) n = n + 1;
      }
      if (pid > 0) children_.push_back(pid);
    }
  }
  ~BusyCores() {
    for (pid_t pid : children_) kill(pid, SIGKILL);
    for (pid_t pid : children_) waitpid(pid, nullptr, 0);
  }
  std::size_t Count() const { return children_.size(); }

 private:
  std::vector<pid_t> children_;
};

bool MeasureJob(const char* name, Worker::Routine routine, bool realTime, ImageLayout layout,
                ChipId id = ChipId::At89s8252) {
  MonotonicClock real(realTime);
  CountingClock clock(real);
  SimulatedChip chip(real);
  chip.SetModel(id);
  SimulatedPort port(chip);
  ImageBuffer image;
  image.SetLayout(layout);
  for (unsigned a = 0; a < image.Size(); ++a) image.Set(a, static_cast<std::uint8_t>(a * 13));
  BenchJob bench(port, clock, image);
  bench.request.op.chip = id;
  bench.request.data = ChipModelFor(id).HasData();

  // The machine's wake-up just before the job, at the job's scheduling, with
  // ten times the calibration's samples: the floor is worked out from it.
  const std::int64_t wakeUpNs = MonotonicClock::MeasureWakeUpNs(3000, realTime);
  // The job runs on a worker thread, as in the program.
  Worker worker;
  const std::int64_t start = real.NowNs();
  const double cpuStart = CpuSeconds();
  worker.StartWorker(bench.job, bench.request, routine, clock);
  worker.Join();
  const double wall = static_cast<double>(real.NowNs() - start) / 1e9;
  const double cpu = CpuSeconds() - cpuStart;
  const double mandated = static_cast<double>(clock.mandated_) / 1e9;
  std::printf(
      "  %-9s %-5s %-7s wall %8.3f s  mandated %8.3f s  ratio %.4f  cpu/wall %.3f  floor %.3f "
      "(wake-up p99 %.1f us)  worst overshoot %8.1f us (in a %.1f us wait), %u over 1 ms  margin "
      "%.1f -> %.1f us  %s  violations %zu  failures %u\n",
      std::string(ChipModelFor(id).part).c_str(), name,
      layout == kLimitedLayout ? "limited" : "full", wall, mandated, wall / mandated, cpu / wall,
      SpinFloor(clock.waits_, wakeUpNs, wall), static_cast<double>(wakeUpNs) / 1e3,
      static_cast<double>(clock.worstOverNs_) / 1e3, static_cast<double>(clock.worstWaitNs_) / 1e3,
      clock.overOneMs_, static_cast<double>(clock.marginNs_) / 1e3,
      static_cast<double>(clock.endMarginNs_) / 1e3, DescribeGrant(clock.grant_).c_str(),
      chip.ViolationCount(), bench.tally.FailureCount.load());
  std::sort(clock.overs_.begin(), clock.overs_.end());
  const auto at = [&](double q) {
    return static_cast<double>(clock.overs_[static_cast<std::size_t>(
               q * static_cast<double>(clock.overs_.size() - 1))]) /
           1e3;
  };
  double sum = 0;
  for (std::int64_t o : clock.overs_) sum += static_cast<double>(o);
  std::printf(
      "        overshoot per wait: mean %.2f us, p50 %.2f, p99 %.2f, p99.9 %.2f us (%zu waits); "
      "%.1f ms outside the waits\n",
      sum / static_cast<double>(clock.overs_.size()) / 1e3, at(0.5), at(0.99), at(0.999),
      clock.overs_.size(), (wall - mandated) * 1e3 - sum / 1e6);
  std::fflush(stdout);
  return wall >= mandated && chip.ViolationCount() == 0 && bench.tally.FailureCount == 0;
}

// Frames through the host's shifter on the simulated chip, waits skipped:
// the cost of one port access as the jobs make them.
void MeasureSimulatedAccess() {
  SkippingClock clock;
  SimulatedChip chip(clock);
  SimulatedPort port(chip);
  LptLines lines(port);
  HostCable cable(lines, clock);
  std::string error;
  if (!cable.Open({0x378}, error)) {
    std::printf("simulated port access: %s\n", error.c_str());
    return;
  }
  cable.Step(LineStep::StartPower);
  cable.Step(LineStep::StartReady);
  clock.WaitNs(MillisToNs(30));
  constexpr int kFrames = 50000;
  const std::uint8_t readCode[3] = {0x20, 0x00, 0x00};  // Read Code, address 0
  std::uint8_t answer[3];
  MonotonicClock real;
  const std::int64_t start = real.NowNs();
  for (int i = 0; i < kFrames; ++i) cable.Exchange(readCode, answer, kNormalBitTiming);
  const double ns = static_cast<double>(real.NowNs() - start) / (kFrames * 3 * 32);
  cable.Close();
  std::printf("simulated port access: %.1f ns each (violations %zu)\n", ns, chip.ViolationCount());
}

void MeasurePortAccess(const char* name, PortAccess& port, std::uint16_t base) {
  std::string error;
  if (!port.Claim({base}, error)) {
    std::printf("%s port access: not available (%s)\n", name, error.c_str());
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
  std::printf("%s port access: %.1f ns each\n", name, ns);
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
  // The bit phases' deadlines, on to the real clock's own deadline wait.
  void WaitUntilNs(std::int64_t deadlineNs) override { inner_.WaitUntilNs(deadlineNs); }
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
  SimulatedPort port(chip);
  ImageBuffer image;
  image.SetLayout(layout);
  BenchJob bench(port, clock, image);
  for (unsigned a = 0; a < layout.Size(); ++a) {
    const bool blank = c == FastCase::OneKilobyte && a >= 1024;
    image.Set(a, blank ? 0xFF : FastPattern(a));
  }
  if (c == FastCase::OnePercent) {
    bench.request.erase = false;
    for (unsigned a = 0; a < layout.codeSize; ++a) chip.SetCode(a, image.Get(a));
    for (unsigned a = 0; a < layout.dataSize; ++a)
      chip.SetData(a, image.Get(layout.DataOffset() + a));
    for (unsigned a = 0; a < layout.Size(); a += 100)
      image.Set(a, static_cast<std::uint8_t>(image.Get(a) ^ 0x5A));
  }
  if (fast) bench.request.op.pace = FastPace(crystalHz);
  bench.request.op.cable.normalTiming = !fast;

  const std::int64_t start = real.NowNs();
  const double cpuStart = CpuSeconds();
  WriteJob(bench.job, bench.request);
  WriteRun r;
  r.wall = static_cast<double>(real.NowNs() - start) / 1e9;
  r.cpu = CpuSeconds() - cpuStart;
  r.frames = chip.FrameCount();
  r.violations = chip.ViolationCount();
  r.failures = bench.tally.FailureCount;
  r.written = bench.tally.Written;
  const double frame = 24.0 * static_cast<double>(BitNs(FastBitTimingFor(crystalHz))) / 1e9;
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
              layout == ChipModelFor(ChipId::At89s8252).WholeLayout() ? "full" : "small",
              layout.Size(), static_cast<double>(SimBoard{}.writeCycleNs) / 1e6);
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

// The AT89S52's whole flash on the real clock: a fast Write at 12 MHz
// against the chip's floor.
bool MeasureAt89s52() {
  constexpr std::uint32_t kHz = 12'000'000;
  const ChipModel& model = ChipModelFor(ChipId::At89s52);
  const ImageLayout layout{model.codeSize, 0};
  std::printf("AT89S52 fast Write, %zu bytes, %u MHz crystal (load average %s before):\n",
              layout.Size(), kHz / 1'000'000, LoadAverage().c_str());
  MonotonicClock real;
  FixedWaitClock clock(real);
  SimulatedChip chip(real);
  chip.SetModel(model.id);
  SimulatedPort port(chip);
  ImageBuffer image;
  image.SetLayout(layout);
  for (unsigned a = 0; a < layout.Size(); ++a) image.Set(a, FastPattern(a));
  BenchJob bench(port, clock, image);
  bench.request.op.chip = model.id;
  // As the front ends ask for it: no data step for a chip without EEPROM.
  bench.request.data = model.HasData();
  bench.request.op.pace = FastPace(kHz, model);
  bench.request.op.cable.normalTiming = false;
  const std::int64_t start = real.NowNs();
  const double cpuStart = CpuSeconds();
  WriteJob(bench.job, bench.request);
  const double wall = static_cast<double>(real.NowNs() - start) / 1e9;
  const double cpu = CpuSeconds() - cpuStart;
  const unsigned written = bench.tally.Written;
  const double frameBits = model.frameBytes * 8.0;
  // The chip's own floor: every SCK phase exactly periodsPerPhase crystal
  // periods; the program's bit adds its set-up floor for the cable.
  const double chipFrame = frameBits * 2.0 * model.periodsPerPhase / kHz;
  const double programFrame =
      frameBits * static_cast<double>(BitNs(bench.request.op.pace.bits)) / 1e9;
  // The frames the job needs: each byte's write and one read of it after its
  // longest write cycle (polls beyond that one read are the program's), and
  // the job's other frames (enables, signature, erase, lock bits).
  std::size_t otherFrames = 0;
  for (const auto& f : chip.WideFrames())
    otherFrames += f[0] != model.readCode && f[0] != model.writeCode;
  const double bytes = static_cast<double>(layout.Size());
  const double frames = 2.0 * written + (bytes - written) + static_cast<double>(otherFrames);
  const double sent = static_cast<double>(chip.FrameCount());
  const double fixed = static_cast<double>(clock.fixed_) / 1e9;
  // Of the fixed waits, the erase's and the lock bits' are the chip's; the
  // rest enter and leave programming mode at each of the job's steps.
  const double chipWaits = static_cast<double>(model.eraseNs + 3 * model.lockNs) / 1e9;
  const double cycles = written * static_cast<double>(model.WriteCycleNs(kHz)) / 1e9;
  const double chipFloor = frames * chipFrame + cycles + fixed;
  const double programFloor = frames * programFrame + cycles + fixed;
  const bool fastOk =
      chip.ViolationCount() == 0 && bench.tally.FailureCount == 0 && written == layout.Size();
  std::printf(
      "| written | frames needed | frames sent | wall s | chip floor s | wall/chip | "
      "bit-timing floor s | "
      "wall/bit-timing | write cycles s | erase and lock waits s | programming-mode waits s | "
      "CPU/wall |\n"
      "|---|---|---|---|---|---|---|---|---|---|---|---|\n"
      "| %u | %.0f | %.0f | %.3f | %.3f | %.4f | %.3f | %.4f | %.3f | %.3f | %.3f | %.3f |%s\n",
      written, frames, sent, wall, chipFloor, wall / chipFloor, programFloor, wall / programFloor,
      cycles, chipWaits, fixed - chipWaits, cpu / wall, fastOk ? "" : " VIOLATIONS OR FAILURES");
  std::fflush(stdout);
  return fastOk;
}

// Normal Writes of the AT89S52's whole flash and of the AT89S8252's limited
// layout, each against its mandated waits.
bool MeasureAt89s52Normal() {
  const ChipModel& model = ChipModelFor(ChipId::At89s52);
  std::printf("normal Write, real-time asked for (load average %s before):\n",
              LoadAverage().c_str());
  std::fflush(stdout);
  bool ok = MeasureJob("Write", WriteJob, true, ImageLayout{model.codeSize, 0}, model.id);
  return MeasureJob("Write", WriteJob, true, kLimitedLayout) && ok;
}

struct Configuration {
  const char* name;
  bool busy;
  bool realTime;
};

}  // namespace
}  // namespace torvane

// Arguments pick configurations by name (idle-rt, idle-normal, busy-rt,
// busy-normal, access) and layouts (limited, full; the whole chip takes about
// five times as long, over two minutes for the write); none runs them all.
int main(int argc, char** argv) {
  using namespace torvane;
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  std::printf("cores: %ld\n", cores);
  // "chips": only the AT89S52's rows; "chips-fast": only its fast Write.
  if (argc > 1 && std::string(argv[1]) == "chips-fast") return MeasureAt89s52() ? 0 : 1;
  if (argc > 1 && std::string(argv[1]) == "chips")
    return MeasureAt89s52() && MeasureAt89s52Normal() ? 0 : 1;
  // "fast": only the fast-programming rows.
  if (argc > 1 && std::string(argv[1]) == "fast")
    return MeasureFastWrites(kLimitedLayout) &&
                   MeasureFastWrites(ChipModelFor(ChipId::At89s8252).WholeLayout())
               ? 0
               : 1;
  const auto given = [&](const std::string& name) {
    for (int i = 1; i < argc; ++i)
      if (name == argv[i]) return true;
    return false;
  };
  const auto anyGiven = [&](std::initializer_list<const char*> names) {
    for (const char* name : names)
      if (given(name)) return true;
    return false;
  };
  const bool allConfigurations =
      !anyGiven({"idle-rt", "idle-normal", "busy-rt", "busy-normal", "access"});
  const auto wanted = [&](const char* name) { return allConfigurations || given(name); };
  const bool allLayouts = !anyGiven({"limited", "full"});
  const auto wantedLayout = [&](ImageLayout layout) {
    return allLayouts ||
           given(layout == ChipModelFor(ChipId::At89s8252).WholeLayout() ? "full" : "limited");
  };
  const Configuration configurations[] = {
      {"idle-rt", false, true},
      {"idle-normal", false, false},
      {"busy-rt", true, true},
      {"busy-normal", true, false},
  };
  bool ok = true;
  for (const Configuration& c : configurations) {
    if (!wanted(c.name)) continue;
    std::printf("%s (real-time %s; load average %s before", c.name,
                c.realTime ? "asked for" : "not asked for", LoadAverage().c_str());
    std::optional<BusyCores> load;
    if (c.busy) {
      load.emplace(cores);
      std::printf(", %zu busy child processes", load->Count());
    }
    std::printf("):\n");
    std::fflush(stdout);
    for (ImageLayout layout : {kLimitedLayout, ChipModelFor(ChipId::At89s8252).WholeLayout()}) {
      if (!wantedLayout(layout)) continue;
      ok = MeasureJob("Write", WriteJob, c.realTime, layout) && ok;
      ok = MeasureJob("Read", ReadJob, c.realTime, layout) && ok;
    }
  }
  if (wanted("access")) {
    MeasureSimulatedAccess();
    PpdevPort port;
    MeasurePortAccess("ppdev", port, 0x378);
  }
  if (allConfigurations) {
    if (wantedLayout(kLimitedLayout)) ok = MeasureFastWrites(kLimitedLayout) && ok;
    if (wantedLayout(ChipModelFor(ChipId::At89s8252).WholeLayout()))
      ok = MeasureFastWrites(ChipModelFor(ChipId::At89s8252).WholeLayout()) && ok;
  }
  std::printf(ok ? "timing: every wait at least as long as mandated\n" : "timing: FAILED\n");
  return ok ? 0 : 1;
}
