// SPDX-License-Identifier: GPL-2.0-or-later
// What one access of the GPIO cable costs on this machine without GPIO
// hardware: the cable's own code against the fake libgpiod (no kernel), and
// a bare ioctl round trip, which is the least a real line change through
// libgpiod adds (one GPIO ioctl on the line handle per bulk set or get).
// Then how many accesses a full Write job makes, to put the cost beside the
// waits the protocol asks for.
#include <fcntl.h>
#include <linux/gpio.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>

#include "app/Jobs.h"
#include "bench/BenchJob.h"
#include "bench/QuietInterface.h"
#include "chip/ChipOperations.h"
#include "clock/VirtualClock.h"
#include "core/Settings.h"
#include "port/gpio/GpioPort.h"
#include "sim/SimulatedChip.h"
#include "tests/support/FakeGpiod.h"

namespace torvane {
namespace {

using Steady = std::chrono::steady_clock;
constexpr unsigned kMosi = 10, kSck = 11, kRst = 25, kMiso = 9;

template <typename Access>
double NsPerCall(int count, Access access) {
  const auto start = Steady::now();
  for (int i = 0; i < count; ++i) access(i);
  const auto elapsed = std::chrono::duration<double, std::nano>(Steady::now() - start).count();
  return elapsed / count;
}

// A full Write job (erase, both memories, protect) through the cable and the
// fake to the simulated chip on virtual time: the accesses it makes and the
// waits it asks for.
void CountFullWrite(std::size_t& accesses, double& waitedSeconds) {
  auto& board = testing::FakeGpioBoard::Board();
  VirtualClock clock;
  SimulatedChip chip(clock);
  board.OnOutputs([&](const std::vector<int>& levels) {
    chip.DriveLines(levels[kMosi] != 0, levels[kSck] != 0, levels[kRst] != 0);
  });
  board.OnInput([&](unsigned offset) { return offset == kMiso && chip.SampleMiso() ? 1 : 0; });
  GpioPort port(GpioLines{"gpiochip0", kMosi, kSck, kRst, kMiso});
  ImageBuffer image;
  BenchJob bench(port, clock, image);
  const std::size_t before = board.SetCalls() + board.GetCalls();
  WriteJob(bench.job, bench.request);
  accesses = board.SetCalls() + board.GetCalls() - before;
  waitedSeconds = static_cast<double>(clock.TotalWaitedNs()) / 1e9;
  if (chip.ViolationCount() != 0) std::fprintf(stderr, "timing violations!\n");
  board.OnOutputs(nullptr);
  board.OnInput(nullptr);
}

}  // namespace
}  // namespace torvane

int main() {
  using namespace torvane;
  auto& board = testing::FakeGpioBoard::Board();
  board.AddChip("gpiochip0", 54);
  GpioPort port(GpioLines{"gpiochip0", kMosi, kSck, kRst, kMiso});
  std::string error;
  if (!port.Claim({0x378}, error)) {
    std::fprintf(stderr, "claim: %s\n", error.c_str());
    return 1;
  }
  constexpr int kCount = 2'000'000;
  const double write =
      NsPerCall(kCount, [&](int i) { port.WritePort(0x378, static_cast<std::uint8_t>(i & 7)); });
  volatile std::uint8_t sink = 0;
  const double read = NsPerCall(kCount, [&](int) { sink = sink + port.ReadPort(0x379); });
  port.Release();

  // The kernel's way in and out for an ioctl it refuses at once: the system
  // call a GPIO line change makes, without the GPIO driver's own work.
  const int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  gpiohandle_data data{};
  const double ioctlNs =
      NsPerCall(kCount / 4, [&](int) { ioctl(fd, GPIOHANDLE_SET_LINE_VALUES_IOCTL, &data); });
  close(fd);

  std::size_t accesses = 0;
  double waited = 0;
  CountFullWrite(accesses, waited);

  // One bit: three latch writes and one MISO read beside 200 ticks of waits.
  const double bitWaitUs = 200 * 1e6 / 1193182.0;
  const double perAccess = (3 * write + read) / 4 + ioctlNs;
  std::printf("GPIO cable, fake libgpiod: latch write %.1f ns, MISO read %.1f ns\n", write, read);
  std::printf("bare ioctl round trip (refused at once): %.1f ns\n", ioctlNs);
  std::printf("per bit: %.1f us of waits, at least %.2f us of accesses with a kernel call each\n",
              bitWaitUs, 4 * perAccess / 1000);
  std::printf("full Write job: %zu accesses, %.3f s of waits; the accesses add at least %.3f s\n",
              accesses, waited, static_cast<double>(accesses) * perAccess / 1e9);
  return 0;
}
