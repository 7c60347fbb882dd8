// SPDX-License-Identifier: GPL-2.0-or-later
// End to end: the host's bridge cable, over a pseudo-terminal, to the real
// firmware image running in the AVR simulator with the simulated chip on its
// pins.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "chip/ChipOperations.h"
#include "clock/VirtualClock.h"
#include "firmware/BridgeProtocol.h"
#include "firmware/MessageDecoder.h"
#include "image/ImageBuffer.h"
#include "port/bridge/BridgeTiming.h"
#include "port/bridge/OpenBridge.h"
#include "sim/SimulatedChip.h"
#include "tests/bridge-sim/BridgeCli.h"
#include "tests/bridge-sim/BridgeSimProcess.h"
#include "tests/support/CableJob.h"
#include "tests/support/TempFolder.h"

namespace torvane::testing {
namespace {

const std::vector<std::uint8_t> kValues = {0x3C, 0x81, 0x00, 0xFF, 0x5A};

// The trace's line changes and reads; a write that changes nothing is no
// event on the pins.
std::vector<Event> TraceEvents(const std::vector<std::string>& lines) {
  std::vector<Event> events;
  unsigned last = ~0u;
  for (const std::string& line : lines) {
    std::istringstream in(line);
    double us;
    char kind;
    std::string port, value;
    in >> us >> kind >> port >> value;
    const auto v = static_cast<unsigned>(std::stoul(value, nullptr, 16));
    const auto tick = static_cast<std::int64_t>(us * 16 + 0.5);
    if (kind == 'W') {
      if ((v & 7) == last) continue;
      last = v & 7;
      events.push_back({tick, true, last});
    } else {
      events.push_back({tick, false, (v & 0x20) ? 1u : 0u});
    }
  }
  return events;
}

// The trace's line changes and reads replayed, at its times to the
// nanosecond, into a chip of its own: the timing rules it breaks.
std::vector<TimingViolation> ReplayedViolations(const std::vector<std::string>& lines, bool fast) {
  VirtualClock clock;
  SimulatedChip chip(clock);
  chip.ExpectProgramWaits(!fast);
  const std::int64_t origin = clock.NowNs();
  for (const std::string& line : lines) {
    std::istringstream in(line);
    double us;
    char kind;
    std::string port, value;
    in >> us >> kind >> port >> value;
    const auto ns = origin + static_cast<std::int64_t>(us * 1000 + 0.5);
    if (ns > clock.NowNs()) clock.WaitNs(ns - clock.NowNs());
    const auto v = static_cast<unsigned>(std::stoul(value, nullptr, 16));
    if (kind == 'W')
      chip.DriveLines((v & 1) != 0, (v & 4) != 0, (v & 2) != 0);
    else
      chip.SampleMiso();
  }
  return chip.Violations();
}

struct SimJob {
  std::vector<std::uint8_t> read;
  std::string jobError, report;
  std::vector<std::string> trace;
  std::vector<Event> pins;
  std::unique_ptr<SimulatedChip> chip;
};

// A job on the cable, at the fast timing for 12 MHz or the normal one: what
// it read back.
using CableJobOf = std::function<std::vector<std::uint8_t>(Cable&, bool fast, std::string& error)>;

std::vector<std::uint8_t> SmallWriteAndReadBack(Cable& cable, bool fast, std::string& error) {
  return WriteAndReadBack(cable, fast, 12'000'000, 0x300, kValues, error);
}

// The chip operations' erase, write and read of kValues at 0x300: their
// queued frames, polls and waits stream to the board while it clocks the
// ones before.
std::vector<std::uint8_t> QueuedWriteAndReadBack(Cable& cable, bool fast, std::string& error) {
  ImageBuffer image;
  for (std::size_t i = 0; i < kValues.size(); ++i)
    image.Set(0x300 + static_cast<unsigned>(i), kValues[i]);
  std::atomic<bool> stop{false};
  ChipProtocol protocol(cable, stop);
  ChipOperations ops(protocol, image, {});
  OpRequest request;
  request.cable.kind = CableKind::Bridge;
  if (fast) request.pace = FastPace(12'000'000);
  const auto failed = [&](const OpResult& r) {
    if (r.Ok()) return false;
    error = r.portError.empty() ? "the operation failed" : r.portError;
    return true;
  };
  if (failed(ops.Erase(request))) return {};
  request.erasedInJob = true;
  const unsigned count = 0x300 + static_cast<unsigned>(kValues.size());
  if (failed(ops.Write(Memory::Code, count, 0, request))) return {};
  image.FillAll(0x00);
  if (failed(ops.Read(Memory::Code, count, 0, request))) return {};
  std::vector<std::uint8_t> read;
  for (std::size_t i = 0; i < kValues.size(); ++i)
    read.push_back(image.Get(0x300 + static_cast<unsigned>(i)));
  return read;
}

// One job through torvane-bridge-sim started with args.
SimJob RunJob(bool fast, std::vector<std::string> args,
              const CableJobOf& run = SmallWriteAndReadBack) {
  SimJob job;
  const std::string state = "/tmp/torvane-bridge-sim-state-" + std::to_string(getpid());
  const std::string pins = "/tmp/torvane-bridge-sim-pins-" + std::to_string(getpid());
  args.push_back("--simulate=" + state);
  args.push_back("--sim-pins=" + pins);
  BridgeSim sim(args);
  if (sim.Port().empty()) {
    ADD_FAILURE() << "no port: " << sim.Stop();
    return job;
  }
  BridgeInfo info;
  std::string error;
  auto cable = OpenBridgeCable(sim.Port(), info, error);
  if (!cable) {
    ADD_FAILURE() << error << "\n" << sim.Stop();
    return job;
  }
  EXPECT_EQ(info.firmwareVersion, "1.6.0");
  cable->SetTraceSink([&](std::string_view line) { job.trace.emplace_back(line); });
  job.read = run(*cable, fast, job.jobError);
  cable.reset();
  job.report = sim.Stop();
  job.pins = PinEvents(pins);
  static VirtualClock clock;
  job.chip = std::make_unique<SimulatedChip>(clock);
  job.chip->LoadState(state, error);
  std::remove(state.c_str());
  std::remove(pins.c_str());
  return job;
}

// The trace's events against the pins', each at the same offset from the
// first change after the lines were taken, to the tick: the events that are
// not, with their offsets from the first one's.
std::vector<std::string> EventsOffSchedule(const std::vector<Event>& traced,
                                           const std::vector<Event>& pins) {
  std::vector<std::string> off;
  if (traced.size() != pins.size()) {
    off.push_back(std::to_string(traced.size()) + " events traced, " + std::to_string(pins.size()) +
                  " on the pins");
    return off;
  }
  // Both begin with the lines low: on the pins since the board's reset, in
  // the trace since Open. The changes after that are compared.
  for (std::size_t i = 1; i < traced.size(); ++i) {
    const std::int64_t offset = (pins[i].tick - pins[1].tick) - (traced[i].tick - traced[1].tick);
    if (traced[i].write != pins[i].write || traced[i].value != pins[i].value || offset != 0)
      off.push_back("event " + std::to_string(i) + (pins[i].write ? " W " : " R ") +
                    std::to_string(pins[i].value) + " at cycle " + std::to_string(pins[i].tick) +
                    ": " + std::to_string(offset) + " ticks off, traced " +
                    (traced[i].write ? "W " : "R ") + std::to_string(traced[i].value));
  }
  return off;
}

// The trace is the pins, event for event and tick for tick.
void ExpectTheTraceIsThePins(const SimJob& job) {
  const std::vector<std::string> off = EventsOffSchedule(TraceEvents(job.trace), job.pins);
  for (std::size_t i = 0; i < std::min<std::size_t>(off.size(), 10); ++i) ADD_FAILURE() << off[i];
  EXPECT_EQ(off.size(), 0u);
}

class BridgeSimJobTest : public ::testing::TestWithParam<bool> {};

// The real firmware writes and reads back within the chip's rules, the chip
// holds the bytes, and the trace expanded from the board's stamps is the
// pin changes and reads the simulator saw, each within a few cycles of the
// same offset.
TEST_P(BridgeSimJobTest, WritesReadsAndTracesThroughTheRealFirmware) {
  const bool fast = GetParam();
  const SimJob job = RunJob(fast, {});
  EXPECT_EQ(job.read, kValues) << job.jobError;
  EXPECT_NE(job.report.find(" 0 timing violations"), std::string::npos) << job.report;
  ASSERT_NE(job.chip, nullptr);
  for (std::size_t i = 0; i < kValues.size(); ++i)
    EXPECT_EQ(job.chip->Code(0x300 + static_cast<unsigned>(i)), kValues[i]);

  // The trace keeps the chip's rules as the parallel port's must.
  for (const TimingViolation& v : ReplayedViolations(job.trace, fast))
    ADD_FAILURE() << "the trace at " << v.atNs << " ns: " << v.what;

  // Every change keeps its schedule, and the trace says when it came to
  // the tick: a line step's too, and each read of MISO.
  ExpectTheTraceIsThePins(job);
  ASSERT_GT(job.pins.size(), 2u);

  // Every bit on the pins, from one SCK rise to the next within a frame,
  // lasts what the chip's rules mandate, rounded up to the board's ticks,
  // and at most a few ticks more: at the normal timing the rounding and the
  // late read of MISO, at the fast one the counted code's 3-tick steps and
  // its work at the end of a byte.
  const double mandated =
      static_cast<double>(BitNs(fast ? FastBitsAt(12'000'000) : kNormalBits)) * 16 / 1000;
  const double over = fast ? 16 : 4;
  std::int64_t lastRise = -1, bits = 0;
  unsigned lines = 0;
  for (const Event& e : job.pins) {
    if (!e.write) continue;
    if ((e.value & 4) && !(lines & 4)) {
      const std::int64_t step = lastRise < 0 ? 0 : e.tick - lastRise;
      if (step > 0 && step < 1.5 * (mandated + over)) {
        ++bits;
        EXPECT_GE(step, mandated) << "a bit at cycle " << e.tick;
        EXPECT_LE(step, mandated + over) << "a bit at cycle " << e.tick;
      }
      lastRise = e.tick;
    }
    lines = e.value;
  }
  EXPECT_GT(bits, 100);
}

// The chip operations queue their frames, polls and waits ahead, so the
// next requests come in while the board clocks a frame, polls or waits (the
// board takes them in between its changes and in a poll's gaps): the trace
// is still the pins to the tick, and within the chip's rules.
TEST_P(BridgeSimJobTest, TracesAQueuedJobTickForTick) {
  const bool fast = GetParam();
  const SimJob job = RunJob(fast, {}, QueuedWriteAndReadBack);
  EXPECT_EQ(job.read, kValues) << job.jobError;
  EXPECT_NE(job.report.find(" 0 timing violations"), std::string::npos) << job.report;
  EXPECT_NE(job.report.find(" 0 received bytes lost"), std::string::npos) << job.report;
  for (const TimingViolation& v : ReplayedViolations(job.trace, fast))
    ADD_FAILURE() << "the trace at " << v.atNs << " ns: " << v.what;
  ExpectTheTraceIsThePins(job);
  EXPECT_GT(job.pins.size(), 1000u);
}

INSTANTIATE_TEST_SUITE_P(Timings, BridgeSimJobTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Fast" : "Normal"; });

// Faults of the simulated chip reach the host through the real firmware.
// A request that comes in while the board clocks a long frame with its
// receive interrupt off is taken in during the frame (the receiver holds two
// bytes only) and answered after it, at either timing.
TEST_P(BridgeSimJobTest, ARequestDuringAFrameIsTakenInWhole) {
  using namespace bridge;
  BridgeSim sim({});
  ASSERT_FALSE(sim.Port().empty()) << sim.Stop();
  const int fd = open(sim.Port().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  termios raw{};
  tcgetattr(fd, &raw);
  cfmakeraw(&raw);
  tcsetattr(fd, TCSANOW, &raw);
  std::vector<std::uint8_t> out;
  auto add = [&](std::uint8_t command, std::uint8_t sequence, std::vector<std::uint8_t> payload) {
    std::uint8_t m[kMaxMessage];
    const std::uint16_t n = EncodeMessage(m, command, sequence, payload.data(),
                                          static_cast<std::uint8_t>(payload.size()));
    out.insert(out.end(), m, m + n);
  };
  // Reads answers until count of them came.
  auto answers = [&](std::size_t count) {
    std::vector<std::uint8_t> commands;
    MessageDecoder decoder;
    pollfd p{fd, POLLIN, 0};
    std::uint8_t buffer[256];
    while (commands.size() < count && poll(&p, 1, 5000) == 1) {
      const ssize_t n = read(fd, buffer, sizeof buffer);
      for (ssize_t i = 0; i < n; ++i)
        if (decoder.Feed(buffer[i]) == MessageDecoder::kMessage)
          commands.push_back(decoder.Command());
    }
    return commands;
  };
  // As the host does: the board's hello after its reset first.
  ASSERT_EQ(answers(1), std::vector<std::uint8_t>{kCmdHello | kAnswerBit});
  add(kCmdHello, 0, {});
  add(kCmdOpen, 1, {});
  ASSERT_EQ(write(fd, out.data(), out.size()), static_cast<ssize_t>(out.size()));
  ASSERT_EQ(answers(2), (std::vector<std::uint8_t>{kCmdHello | kAnswerBit, kCmdOpen | kAnswerBit}));

  // A first frame at the timing, then one with the next request right
  // behind it.
  std::vector<std::uint8_t> exchange(kTimingSize);
  PutTiming(exchange.data(), BridgeTicks(GetParam() ? FastBitsAt(12'000'000) : kNormalBits));
  exchange.resize(kTimingSize + 40, 0x5A);
  out.clear();
  add(kCmdExchange, 2, exchange);
  ASSERT_EQ(write(fd, out.data(), out.size()), static_cast<ssize_t>(out.size()));
  ASSERT_EQ(answers(1), std::vector<std::uint8_t>{kCmdExchange | kAnswerBit});
  // The second request's 55 bytes take 550 us on the line, half the
  // first's frame at the fast timing.
  out.clear();
  add(kCmdExchange, 3, exchange);
  add(kCmdExchange, 4, exchange);
  ASSERT_EQ(write(fd, out.data(), out.size()), static_cast<ssize_t>(out.size()));
  EXPECT_EQ(answers(2),
            (std::vector<std::uint8_t>{kCmdExchange | kAnswerBit, kCmdExchange | kAnswerBit}));
  close(fd);
  const std::string report = sim.Stop();
  EXPECT_NE(report.find(" 0 received bytes lost"), std::string::npos) << report;
}

// A fast job through each USB chip's model and in real pace: the bytes
// arrive and go whatever holds them on the way, nothing is lost, and the
// simulator names the chip and counts the host's turns the board waited for.
TEST(BridgeSimTest, AJobRunsThroughEveryUsbChipAndPace) {
  struct Case {
    std::vector<std::string> args;
    const char* chip;
  };
  const Case cases[] = {
      {{"--sim-usb", "ft232r"}, "ft232r"},
      {{"--sim-usb=ch340"}, "ch340"},
      {{"--sim-usb=none"}, "none"},
      {{"--sim-pace=real"}, "16u2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chip);
    const SimJob job = RunJob(true, c.args);
    EXPECT_EQ(job.read, kValues) << job.jobError;
    EXPECT_NE(job.report.find(" 0 timing violations, 0 received bytes lost"), std::string::npos)
        << job.report;
    const std::string named = std::string("USB chip ") + c.chip + ", ";
    const std::size_t at = job.report.find(named);
    ASSERT_NE(at, std::string::npos) << job.report;
    EXPECT_GT(std::atoi(job.report.c_str() + at + named.size()), 0) << job.report;
  }
}

TEST(BridgeSimTest, ChipFaultsShowThroughTheRealFirmware) {
  struct Case {
    const char* name;
    bool fast;
    std::vector<std::string> args;
    std::function<void(const SimJob&)> check;
  };
  const std::vector<Case> cases = {
      {"no chip",
       false,
       {"--sim-fault", "no-chip-high"},
       [](const SimJob& j) { EXPECT_TRUE(j.read.empty()) << "no Programming Enable"; }},
      {"bad cell",
       false,
       {"--sim-fault=bad-cell:code:0x302"},
       [](const SimJob& j) {
         ASSERT_EQ(j.read.size(), kValues.size());
         EXPECT_NE(j.read[2], kValues[2]);
         EXPECT_EQ(j.read[3], kValues[3]);
       }},
      {"vanishing chip",
       true,
       {"--sim-fault", "vanish:4"},
       [](const SimJob& j) {
         ASSERT_EQ(j.read.size(), kValues.size());
         EXPECT_EQ(j.read[2], 0xFF) << "a chip that is gone reads 0xFF";
       }},
      // The fast timing worked out for 12 MHz, on a board with a 3 MHz crystal.
      {"crystal above the board's",
       true,
       {"--sim-crystal", "3"},
       [](const SimJob& j) {
         EXPECT_EQ(j.report.find(" 0 timing violations"), std::string::npos) << j.report;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.check(RunJob(c.fast, c.args));
  }
}

// A bad cell fails a fast Write through the real firmware at that byte, and
// no cell after it is written, though the program had the next bytes' frames
// on their way to the board.
TEST(BridgeSimTest, ABadCellStopsTheWriteWithNothingWrittenPastIt) {
  BridgeSim sim({"--simulate=chip.bin", "--sim-fault=bad-cell:code:5"});
  ASSERT_FALSE(sim.Port().empty()) << sim.Stop();
  const std::string dir = sim.Folder();
  std::string code(64, '\0');
  for (std::size_t i = 0; i < code.size(); ++i) code[i] = static_cast<char>(i * 3 + 1);
  std::ofstream(dir + "/code.bin", std::ios::binary) << code;
  const std::string run = CliOnBridge(sim, "--fast --crystal 12 --no-data --no-protect ");
  EXPECT_NE(std::system((run + "--yes --erase write code.bin >out.txt 2>&1").c_str()), 0);
  ASSERT_EQ(std::system((run + "read back.bin >>out.txt 2>&1").c_str()), 0) << sim.Stop();
  const std::string back = ReadFileBytes(dir + "/back.bin");
  ASSERT_GE(back.size(), code.size());
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(back[i], code[i]) << "cell " << i;
  for (std::size_t i = 6; i < code.size(); ++i)
    EXPECT_EQ(static_cast<std::uint8_t>(back[i]), 0xFF) << "cell " << i << " was written";
  sim.Stop();
}

// A board that goes away in the middle of a job: the cable fails with a text
// and answers 0xFF from then on.
TEST(BridgeSimTest, AnUnpluggedBoardFailsTheCable) {
  BridgeSim sim({});
  ASSERT_FALSE(sim.Port().empty()) << sim.Stop();
  BridgeInfo info;
  std::string error;
  auto cable = OpenBridgeCable(sim.Port(), info, error);
  ASSERT_NE(cable, nullptr) << error;
  ASSERT_TRUE(cable->Open({}, error)) << error;
  sim.Kill();
  const std::uint8_t frame[3] = {0xAC, 0x53, 0x00};
  std::uint8_t answer[3] = {};
  cable->Exchange(frame, answer, kNormalBits);
  std::string reason;
  EXPECT_TRUE(cable->Failed(reason));
  EXPECT_NE(reason.find("is gone (unplugged or reset)"), std::string::npos) << reason;
  EXPECT_EQ(answer[2], 0xFF);
}

// The program itself on the bridge: --access bridge --bridge PORT writes
// the data EEPROM and reads it back, at the fast pace, and the trace holds
// the board's frames.
TEST(BridgeSimTest, TheCommandLineWritesAndReadsThroughTheBridge) {
  BridgeSim sim({"--simulate=" + std::string("chip.bin")});
  ASSERT_FALSE(sim.Port().empty()) << sim.Stop();
  const std::string dir = sim.Folder();
  std::string data(64, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + 1);
  std::ofstream(dir + "/data.bin", std::ios::binary) << data;
  const std::string run = CliOnBridge(sim, "--fast --crystal 12 --no-code ");
  ASSERT_EQ(std::system((run + "--yes --no-protect write data.bin >out.txt 2>&1").c_str()), 0)
      << sim.Stop();
  ASSERT_EQ(std::system((run + "--trace trace.txt read back.bin >>out.txt 2>&1").c_str()), 0)
      << sim.Stop();
  EXPECT_EQ(ReadFileBytes(dir + "/back.bin"), data);
  const std::string trace = ReadFileBytes(dir + "/trace.txt");
  EXPECT_NE(trace.find(" W 378 "), std::string::npos);
  EXPECT_NE(trace.find(" R 379 "), std::string::npos);
  sim.Stop();
}

// Two programs on one bridge: while this one holds the board, a second
// Torvane is refused with a text that names the port and the holder, and the
// board goes on answering the first (the second never opened the port, which
// would have reset it).
TEST(BridgeSimTest, ASecondTorvaneIsRefusedWhileOneHoldsTheBridge) {
  BridgeSim sim({});
  ASSERT_FALSE(sim.Port().empty()) << sim.Stop();
  BridgeInfo info;
  std::string error;
  auto cable = OpenBridgeCable(sim.Port(), info, error);
  ASSERT_NE(cable, nullptr) << error;
  const std::string run = CliOnBridge(sim, "--fast --crystal 12 --no-data ");
  const int status = std::system((run + "read back.bin >out.txt 2>&1").c_str());
  const std::string out = ReadFileBytes(sim.Folder() + "/out.txt");
  ASSERT_TRUE(WIFEXITED(status)) << out;
  EXPECT_EQ(WEXITSTATUS(status), 2) << out;
  EXPECT_NE(out.find("The serial port " + sim.Port() + " is held by "), std::string::npos) << out;
  EXPECT_NE(out.find("(process " + std::to_string(getpid()) + ")"), std::string::npos) << out;
  EXPECT_FALSE(std::ifstream(sim.Folder() + "/back.bin").good());

  ASSERT_TRUE(cable->Open({}, error)) << error;
  const std::uint8_t frame[3] = {0xAC, 0x53, 0x00};
  std::uint8_t answer[3] = {};
  cable->Exchange(frame, answer, kNormalBits);
  std::string reason;
  EXPECT_FALSE(cable->Failed(reason)) << reason;
  cable->Close();
  cable.reset();
  EXPECT_EQ(std::system((run + "read back.bin >>out.txt 2>&1").c_str()), 0)
      << ReadFileBytes(sim.Folder() + "/out.txt") << sim.Stop();
  sim.Stop();
}

// The processor time (user and system) process pid has taken, in seconds.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The fields after the program's name, which may hold spaces: state is
  // the 3rd of the line, utime and stime the 14th and 15th.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string skip;
  for (int i = 3; i < 14; ++i) fields >> skip;
  double user = 0, system = 0;
  fields >> user >> system;
  return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A simulator with nobody on its port waits for the host instead of
// spinning: over a second before any host and again after one has come and
// gone it takes a small part of the processor, and a host that comes then
// is answered.
TEST(BridgeSimTest, ASimulatorWithNoHostWaitsForOne) {
  BridgeSim sim({});
  ASSERT_FALSE(sim.Port().empty()) << sim.Stop();
  // The lowest share of a second's processor time it takes, once it has
  // had the time (its board's quiet, longer on a slow build) to settle.
  auto shareOfASecond = [&] {
    usleep(500'000);
    double lowest = 1;
    for (int i = 0; i < 3 && lowest >= 0.2; ++i) {
      const double before = CpuSeconds(sim.Pid());
      const auto start = std::chrono::steady_clock::now();
      usleep(1'000'000);
      const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
      lowest = std::min(lowest, (CpuSeconds(sim.Pid()) - before) / wall.count());
    }
    return lowest;
  };
  auto answers = [&] {
    BridgeInfo info;
    std::string error;
    auto cable = OpenBridgeCable(sim.Port(), info, error);
    if (!cable) return error;
    if (!cable->Open({}, error)) return error;
    const std::uint8_t frame[3] = {0xAC, 0x53, 0x00};
    std::uint8_t answer[3] = {};
    cable->Exchange(frame, answer, kNormalBits);
    std::string reason;
    if (cable->Failed(reason)) return reason;
    cable->Close();
    return std::string();
  };
  EXPECT_LT(shareOfASecond(), 0.2);
  EXPECT_EQ(answers(), "");
  EXPECT_LT(shareOfASecond(), 0.2);
  EXPECT_EQ(answers(), "");
  sim.Stop();
}

// The simulator's own options: --help is answered, a crystal that is no
// number, the parallel port's faults (there is none on the bridge), a USB
// chip it has no model of and a pace it does not know are refused.
TEST(BridgeSimTest, TheSimulatorsOptionsAreCheckedAndHelpIsAnswered) {
  struct Case {
    const char* options;
    int exitCode;
    const char* says;
  };
  const Case cases[] = {
      {"--help", 0, "usage: torvane-bridge-sim"},
      {"--sim-crystal nan", 2, "--sim-crystal takes MHz"},
      {"--sim-fault port-missing", 2, "a fault of the parallel port"},
      {"--sim-fault port-forbidden", 2, "a fault of the parallel port"},
      {"--sim-fault port-busy", 2, "a fault of the parallel port"},
      {"--sim-fault port-lost:5", 2, "a fault of the parallel port"},
      {"--sim-usb pl2303", 2, "--sim-usb takes 16u2, ft232r, ch340 or none"},
      {"--sim-pace fast", 2, "--sim-pace takes free or real"},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    const std::string out = folder / "out.txt";
    const int status = std::system(
        (std::string("timeout 10 '" TORVANE_BRIDGE_SIM "' ") + c.options + " >'" + out + "' 2>&1")
            .c_str());
    const std::string said = ReadFileBytes(out);
    ASSERT_TRUE(WIFEXITED(status)) << c.options;
    EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << c.options << "\n" << said;
    EXPECT_NE(said.find(c.says), std::string::npos) << c.options << "\n" << said;
  }
}

}  // namespace
}  // namespace torvane::testing
