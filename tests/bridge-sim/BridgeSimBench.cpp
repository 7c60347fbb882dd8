// SPDX-License-Identifier: GPL-2.0-or-later
// Board time of the bridge against the waits the chip's rules mandate, from
// the cycles of the real firmware in torvane-bridge-sim (not a test: it
// prints the figures for the timing table).
//   torvane-bridge-bench [--sim-usb 16u2|ft232r|ch340|none] [--sim-pace free|real] [BYTES]
// a small job's bits, then the whole jobs, every simulator started with the
// two options (the Uno's 16U2 and free pace unless told).
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "app/JobRequest.h"
#include "app/Jobs.h"
#include "app/OutcomeTally.h"
#include "bench/QuietInterface.h"
#include "chip/ChipOperations.h"
#include "clock/VirtualClock.h"
#include "core/StatusText.h"
#include "port/bridge/OpenBridge.h"
#include "sim/SimulatedChip.h"
#include "tests/bridge-sim/BridgeSimProcess.h"
#include "tests/support/CableJob.h"

namespace torvane::testing {
namespace {

// Passes every call on and adds up what the chip's rules ask for from the
// first line step that powers the chip on to the last call that changes the
// lines (as the board time runs to the last change): each wait, and each
// frame's bits. The job's pause after its last step is not in it.
class MandatedCable : public Cable {
 public:
  explicit MandatedCable(Cable& cable) : cable_(cable) {}
  std::int64_t MandatedNs() const { return mandatedAtChangeNs_; }
  bool Open(const CableSession& s, std::string& error) override { return cable_.Open(s, error); }
  void Close() override { cable_.Close(); }
  bool Failed(std::string& reason) const override { return cable_.Failed(reason); }
  void Step(LineStep step) override {
    if (step == LineStep::StartReady) counting_ = true;
    Changed();
    cable_.Step(step);
  }
  void SetLine(Line line, bool high) override {
    Changed();
    cable_.SetLine(line, high);
  }
  void Wait(std::int64_t ns) override {
    if (counting_) mandatedNs_ += ns;
    // The programming-mode, erase and lock-bit waits; a bit's are shorter.
    if (counting_ && ns >= 1'000'000) fixedNs_ += ns;
    cable_.Wait(ns);
  }
  void Exchange(std::span<const std::uint8_t> frame, std::span<std::uint8_t> answer,
                const BitTiming& timing) override {
    Count(frame, timing);
    cable_.Exchange(frame, answer, timing);
  }
  std::size_t RunAhead() const override { return cable_.RunAhead(); }
  std::size_t ReadAhead() const override { return cable_.ReadAhead(); }
  void Queue(std::span<const std::uint8_t> frame, const BitTiming& timing,
             std::optional<std::uint8_t> haltUnless) override {
    Count(frame, timing);
    cable_.Queue(frame, timing, haltUnless);
  }
  void QueueRead(std::span<const std::uint8_t> frame, const BitTiming& timing) override {
    Count(frame, timing);
    cable_.QueueRead(frame, timing);
  }
  void QueuePoll(std::span<const std::uint8_t> frame, const BitTiming& timing,
                 std::uint8_t expected, std::int64_t limitNs, bool haltUnlessMatch) override {
    polled_ = true;
    Changed();
    cable_.QueuePoll(frame, timing, expected, limitNs, haltUnlessMatch);
  }
  CableOperations RunsItself() const override { return cable_.RunsItself(); }
  void QueueCheckedWrite(const CheckedWrite& w, const BitTiming& timing) override {
    Count(w.write, timing);
    if (w.polled) {
      polled_ = true;
      Changed();
    } else {
      // As a Wait between the two frames.
      if (counting_) mandatedNs_ += w.endNs;
      if (counting_ && w.endNs >= 1'000'000) fixedNs_ += w.endNs;
      Count(w.read, timing);
    }
    cable_.QueueCheckedWrite(w, timing);
  }
  void QueueReadRun(const ReadRun& run, const BitTiming& timing) override {
    if (counting_)
      mandatedNs_ += static_cast<std::int64_t>(8 * run.first.size() * run.count) * BitNs(timing);
    Changed();
    cable_.QueueReadRun(run, timing);
  }
  void QueueEnable(std::span<const std::uint8_t> frame, const BitTiming& timing,
                   std::uint8_t answer, int attempts) override {
    // One frame: the chip answers the first.
    Count(frame, timing);
    cable_.QueueEnable(frame, timing, answer, attempts);
  }
  void TakeAnswer(std::span<std::uint8_t> answer) override { cable_.TakeAnswer(answer); }
  std::int64_t FixedNs() const { return fixedNs_; }
  unsigned EnableFrames() const { return enableFrames_; }
  std::uint8_t Poll(std::span<const std::uint8_t> frame, const BitTiming& timing,
                    std::uint8_t expected, std::int64_t limitNs) override {
    polled_ = true;
    Changed();
    return cable_.Poll(frame, timing, expected, limitNs);
  }
  bool Polled() const { return polled_; }

 private:
  void Count(std::span<const std::uint8_t> frame, const BitTiming& timing) {
    if (counting_) mandatedNs_ += static_cast<std::int64_t>(8 * frame.size()) * BitNs(timing);
    if (frame.size() >= 2 && frame[0] == 0xAC && frame[1] == 0x53) ++enableFrames_;
    Changed();
  }
  void Changed() {
    if (counting_) mandatedAtChangeNs_ = mandatedNs_;
  }

  Cable& cable_;
  bool counting_ = false, polled_ = false;
  std::int64_t mandatedNs_ = 0, mandatedAtChangeNs_ = 0, fixedNs_ = 0;
  unsigned enableFrames_ = 0;
};

double TicksToUs(std::int64_t ticks) {
  return static_cast<double>(ticks) / 16.0;
}

// The options every simulator of this run gets (--sim-usb, --sim-pace).
std::vector<std::string> gSimOptions;

std::vector<std::string> SimArgs(std::vector<std::string> args) {
  args.insert(args.end(), gSimOptions.begin(), gSimOptions.end());
  return args;
}

// The simulator's closing report, each line indented: the frames, the
// timing rules broken, the bytes lost, the USB chip and the host's turns.
std::string SimSummary(const std::string& report) {
  std::string out;
  for (std::size_t at = report.find("torvane-bridge-sim: "); at < report.size();) {
    const std::size_t end = std::min(report.find('\n', at), report.size());
    out += "  " + report.substr(at, end - at) + "\n";
    at = end + 1;
  }
  return out;
}

int Run(bool fast, unsigned bytes) {
  const std::string pins = "/tmp/torvane-bridge-bench-pins-" + std::to_string(getpid());
  BridgeSim sim(SimArgs({"--sim-pins=" + pins}));
  if (sim.Port().empty()) {
    std::fprintf(stderr, "torvane-bridge-bench: no simulator: %s\n", sim.Stop().c_str());
    return 1;
  }
  BridgeInfo info;
  std::string error;
  auto cable = OpenBridgeCable(sim.Port(), info, error);
  if (!cable) {
    std::fprintf(stderr, "torvane-bridge-bench: %s\n", error.c_str());
    return 1;
  }
  std::vector<std::uint8_t> values(bytes);
  for (unsigned i = 0; i < bytes; ++i) values[i] = static_cast<std::uint8_t>(i * 37 + 5);
  MandatedCable counted(*cable);
  const auto read = WriteAndReadBack(counted, fast, 12'000'000, 0x100, values, error);
  cable.reset();
  const std::string report = sim.Stop();
  const std::vector<Event> events = PinEvents(pins);
  std::remove(pins.c_str());
  if (read != values) {
    std::fprintf(stderr, "torvane-bridge-bench: the job failed: %s\n%s", error.c_str(),
                 report.c_str());
    return 1;
  }

  const BitTiming bits = fast ? FastBitsAt(12'000'000) : kNormalBits;
  // A bit on the board: the most common step from one SCK rise to the next.
  std::vector<std::int64_t> rises;
  unsigned last = 0;
  for (const Event& e : events) {
    if (!e.write) continue;
    if ((e.value & 4) && !(last & 4)) rises.push_back(e.tick);
    last = e.value;
  }
  std::map<std::int64_t, unsigned> steps;
  for (std::size_t i = 1; i < rises.size(); ++i) ++steps[rises[i] - rises[i - 1]];
  std::int64_t bitTicks = 0;
  unsigned most = 0;
  for (const auto& [step, count] : steps)
    if (count > most) most = count, bitTicks = step;
  const double bitUs = TicksToUs(bitTicks), mandatedBitUs = static_cast<double>(BitNs(bits)) / 1e3;
  std::printf("%s mode, %u bytes written and read back:\n", fast ? "fast (12 MHz)" : "normal",
              bytes);
  std::printf("  bit: %.3f us on the board, %.3f us mandated, ratio %.4f\n", bitUs, mandatedBitUs,
              bitUs / mandatedBitUs);
  std::printf("  3-byte frame: %.2f us on the board\n", 24 * bitUs);
  if (!counted.Polled()) {
    // From the change that powers the chip on (RST high) to the last change.
    std::int64_t first = -1, end = 0;
    for (const Event& e : events) {
      if (!e.write) continue;
      if (first < 0 && (e.value & 2)) first = e.tick;
      end = e.tick;
    }
    const double jobUs = TicksToUs(end - first);
    const double mandatedUs = static_cast<double>(counted.MandatedNs()) / 1e3;
    std::printf("  job: %.1f us on the board, %.1f us mandated, ratio %.4f\n", jobUs, mandatedUs,
                jobUs / mandatedUs);
  }
  std::printf("%s", SimSummary(report).c_str());
  return 0;
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::uint8_t Pattern(unsigned a) {
  return static_cast<std::uint8_t>((a * 13 + 7) % 255);  // never 0xFF
}

enum class Whole { NormalWrite, NormalRead, FastWrite, FastOnePercent, S52FastWrite };

// A whole job of the limited layout through the real firmware, as the
// program runs it (erase and protect as the settings file's defaults have
// them). Board time runs from the change that powers the chip on to the last
// change on the pins.
bool RunWhole(Whole kind) {
  const bool s52 = kind == Whole::S52FastWrite;
  const bool fast = kind == Whole::FastWrite || kind == Whole::FastOnePercent || s52;
  const std::string tag = std::to_string(getpid());
  const std::string pins = "/tmp/torvane-bridge-bench-pins-" + tag;
  const std::string state = "/tmp/torvane-bridge-bench-chip-" + tag;
  // The AT89S52's whole flash, and no data step (as the front ends ask for
  // a chip without EEPROM).
  const ChipModel& model = ChipModelFor(s52 ? ChipId::At89s52 : ChipId::At89s8252);
  const ImageLayout layout = s52 ? model.WholeLayout() : kLimitedLayout;
  ImageBuffer image;
  image.SetLayout(layout);
  for (unsigned a = 0; a < layout.Size(); ++a) image.Set(a, Pattern(a));
  std::vector<std::string> args{"--sim-pins=" + pins};
  if (s52) args.insert(args.end(), {"--sim-chip", "at89s52"});
  if (kind == Whole::NormalRead || kind == Whole::FastOnePercent) {
    // The chip already holds the image; for the 1 % case every hundredth
    // byte of the image then differs.
    VirtualClock clock;
    SimulatedChip chip(clock);
    for (unsigned a = 0; a < layout.codeSize; ++a) chip.SetCode(a, image.Get(a));
    for (unsigned a = 0; a < layout.dataSize; ++a)
      chip.SetData(a, image.Get(layout.DataOffset() + a));
    std::string error;
    if (!chip.SaveState(state, error)) {
      std::fprintf(stderr, "torvane-bridge-bench: %s\n", error.c_str());
      return false;
    }
    args.push_back("--simulate=" + state);
    if (kind == Whole::FastOnePercent)
      for (unsigned a = 0; a < layout.Size(); a += 100)
        image.Set(a, static_cast<std::uint8_t>(image.Get(a) ^ 0x5A));
  }
  BridgeSim sim(SimArgs(args));
  BridgeInfo info;
  std::string error;
  auto cable = sim.Port().empty() ? nullptr : OpenBridgeCable(sim.Port(), info, error);
  if (!cable) {
    std::fprintf(stderr, "torvane-bridge-bench: %s %s\n", error.c_str(), sim.Stop().c_str());
    return false;
  }
  MandatedCable counted(*cable);
  std::atomic<bool> stop{false}, busy{true};
  ChipProtocol protocol{counted, stop};
  ChipOperations ops(protocol, image, {});
  QuietInterface ui;
  StatusText status;
  OutcomeTally tally;
  JobContext job{ops, {status, ui, tally}, busy};
  JobRequest request;
  request.op.cable.kind = CableKind::Bridge;
  request.op.cable.normalTiming = !fast;
  if (fast) request.op.pace = FastPace(12'000'000);
  if (kind == Whole::FastOnePercent) request.erase = false;
  if (s52) {
    request.op.chip = ChipId::At89s52;
    request.data = false;
  }
  const double cpuStart = CpuSeconds();
  if (kind == Whole::NormalRead)
    ReadJob(job, request);
  else
    WriteJob(job, request);
  const double cpu = CpuSeconds() - cpuStart;
  cable.reset();
  const std::string report = sim.Stop();
  const std::vector<Event> events = PinEvents(pins);
  std::remove(pins.c_str());
  std::remove(state.c_str());
  std::int64_t first = -1, end = 0;
  for (const Event& e : events) {
    if (!e.write) continue;
    if (first < 0 && (e.value & 2)) first = e.tick;
    end = e.tick;
  }
  const double board = TicksToUs(end - first) / 1e6;
  const char* names[] = {"normal Write", "normal Read", "fast Write, 12 MHz",
                         "fast Write, 1 % differ, no erase, 12 MHz",
                         "AT89S52 fast Write, 8 KB, 12 MHz"};
  std::printf("%s: %u written, %u failures, board %.4f s, host CPU %.4f s (%.2f %% of board)",
              names[static_cast<int>(kind)], tally.Written.load(), tally.FailureCount.load(), board,
              cpu, 100 * cpu / board);
  if (!fast) {
    const double mandated = static_cast<double>(counted.MandatedNs()) / 1e9;
    std::printf(", mandated %.4f s, board / mandated %.5f\n", mandated, board / mandated);
  } else {
    // The chip floor: a write cycle and a write and a read frame for each
    // byte written, a read frame for each other byte, the enable frames and
    // the fixed waits, frames at the fast bit of the crystal.
    const double frame = 8.0 * static_cast<double>(model.frameBytes) *
                         static_cast<double>(BitNs(FastBitsAt(12'000'000))) / 1e9;
    // The simulated AT89S8252's write cycle; the AT89S52's longest at 12 MHz.
    const double cycle = s52 ? static_cast<double>(model.WriteCycleNs(12'000'000)) / 1e9 : 2.5e-3;
    const double written = tally.Written.load();
    const double floor =
        written * (cycle + 2 * frame) + (static_cast<double>(layout.Size()) - written) * frame +
        counted.EnableFrames() * frame + static_cast<double>(counted.FixedNs()) / 1e9;
    std::printf(", chip floor %.4f s, board / chip floor %.4f\n", floor, board / floor);
  }
  std::printf("%s", SimSummary(report).c_str());
  std::fflush(stdout);
  return tally.FailureCount == 0;
}

}  // namespace
}  // namespace torvane::testing

int main(int argc, char** argv) {
  unsigned bytes = 16;
  std::string usb = "16u2", pace = "free";
  bool good = true;
  for (int i = 1; i < argc && good; ++i) {
    const std::string a = argv[i];
    if ((a == "--sim-usb" || a == "--sim-pace") && i + 1 < argc)
      (a == "--sim-usb" ? usb : pace) = argv[++i];
    else
      good = (bytes = static_cast<unsigned>(std::atoi(argv[i]))) >= 1 && bytes <= 256;
  }
  if (!good) {
    std::fprintf(stderr,
                 "usage: torvane-bridge-bench [--sim-usb 16u2|ft232r|ch340|none] "
                 "[--sim-pace free|real] [BYTES from 1 to 256]\n");
    return 2;
  }
  torvane::testing::gSimOptions = {"--sim-usb=" + usb, "--sim-pace=" + pace};
  std::printf("USB chip %s, %s pace\n", usb.c_str(), pace.c_str());
  const int normal = torvane::testing::Run(false, bytes);
  const int fast = torvane::testing::Run(true, bytes);
  using torvane::testing::Whole;
  for (Whole w : {Whole::NormalWrite, Whole::NormalRead, Whole::FastWrite, Whole::FastOnePercent,
                  Whole::S52FastWrite})
    good = torvane::testing::RunWhole(w) && good;
  return normal != 0 ? normal : fast != 0 ? fast : good ? 0 : 1;
}
