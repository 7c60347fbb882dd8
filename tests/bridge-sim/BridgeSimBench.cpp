// SPDX-License-Identifier: GPL-2.0-or-later
// Board time of the bridge against the waits the chip's rules mandate, from
// the cycles of the real firmware in torvane-bridge-sim (not a test: it
// prints the figures for the timing table).
//   torvane-bridge-bench [BYTES]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "port/bridge/OpenBridge.h"
#include "tests/bridge-sim/BridgeSimProcess.h"
#include "tests/support/CableJob.h"

namespace torvane::testing {
namespace {

// Passes every call on and adds up what the chip's rules ask for from the
// first line step that powers the chip on: each wait, and each frame's bits.
class MandatedCable : public Cable {
 public:
  explicit MandatedCable(Cable& cable) : cable_(cable) {}
  std::int64_t MandatedNs() const { return mandatedNs_; }
  bool Open(const CableSession& s, std::string& error) override { return cable_.Open(s, error); }
  void Close() override { cable_.Close(); }
  bool Failed(std::string& reason) const override { return cable_.Failed(reason); }
  void Step(LineStep step) override {
    if (step == LineStep::StartReady) counting_ = true;
    cable_.Step(step);
  }
  void SetLine(Line line, bool high) override { cable_.SetLine(line, high); }
  void Wait(std::int64_t ns) override {
    if (counting_) mandatedNs_ += ns;
    cable_.Wait(ns);
  }
  void Exchange(std::span<const std::uint8_t> frame, std::span<std::uint8_t> answer,
                const BitTiming& timing) override {
    if (counting_) mandatedNs_ += static_cast<std::int64_t>(8 * frame.size()) * BitNs(timing);
    cable_.Exchange(frame, answer, timing);
  }
  std::uint8_t Poll(std::span<const std::uint8_t> frame, const BitTiming& timing,
                    std::uint8_t expected, std::int64_t limitNs) override {
    polled_ = true;
    return cable_.Poll(frame, timing, expected, limitNs);
  }
  bool Polled() const { return polled_; }

 private:
  Cable& cable_;
  bool counting_ = false, polled_ = false;
  std::int64_t mandatedNs_ = 0;
};

double TicksToUs(std::int64_t ticks) {
  return static_cast<double>(ticks) / 16.0;
}

int Run(bool fast, unsigned bytes) {
  const std::string pins = "/tmp/torvane-bridge-bench-pins-" + std::to_string(getpid());
  BridgeSim sim({"--sim-pins=" + pins});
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
  std::printf("  %s\n", report.substr(report.find("torvane-bridge-sim: ")).c_str());
  return 0;
}

}  // namespace
}  // namespace torvane::testing

int main(int argc, char** argv) {
  const unsigned bytes = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 16;
  if (bytes < 1 || bytes > 256) {
    std::fprintf(stderr, "usage: torvane-bridge-bench [BYTES from 1 to 256]\n");
    return 2;
  }
  const int normal = torvane::testing::Run(false, bytes);
  const int fast = torvane::testing::Run(true, bytes);
  return normal != 0 ? normal : fast;
}
