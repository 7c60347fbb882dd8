// SPDX-License-Identifier: GPL-2.0-or-later
// Holding the port for a whole job, and stopping an operation from outside
// (a signal, the window closing): the frame on the wire is finished, the
// idle value goes out, the port is released and no completion text follows.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/CableSwitch.h"
#include "app/Jobs.h"
#include "port/bridge/OpenBridge.h"
#include "tests/support/FakeSerialPorts.h"
#include "tests/support/SimulatedRig.h"

namespace torvane {
namespace {

using testing::PortEvent;
using testing::RecordingInterface;
using testing::RecordingPort;
using testing::RigOn;
using testing::SimulatedRig;

TEST(PortClaim, AJobHoldsThePortFromItsFirstStepToItsLast) {
  SimulatedRig write;
  write.Run(WriteJob);  // erase, code, data and protect
  ASSERT_EQ(write.protocol.FailureCount, 0u);
  EXPECT_EQ(write.port.claims, 1);
  EXPECT_EQ(write.port.releases, 1);

  SimulatedRig read;
  read.Run(ReadJob);
  EXPECT_EQ(read.port.claims, 1);
  EXPECT_EQ(read.port.releases, 1);
}

TEST(PortClaim, MenuOperationsClaimOnceEach) {
  SimulatedRig rig;
  rig.ops.EraseChip();
  rig.ops.ProtectChip();
  EXPECT_EQ(rig.port.claims, 2);
  EXPECT_EQ(rig.port.releases, 2);
}

// Asks for a stop at the n-th port access, through the flag a signal
// handler sets.
class Tripwire final : public PortAccess {
 public:
  Tripwire(PortAccess& inner, int at) : inner_(inner), at_(at) {}
  std::atomic<bool>* stop = nullptr;

  bool Claim(const CableSession& session, std::string& error) override {
    return inner_.Claim(session, error);
  }
  void Release() override { inner_.Release(); }
  void WritePort(std::uint16_t port, std::uint8_t value) override {
    Count();
    inner_.WritePort(port, value);
  }
  std::uint8_t ReadPort(std::uint16_t port) override {
    Count();
    return inner_.ReadPort(port);
  }

 private:
  void Count() {
    if (++accesses_ == at_) stop->store(true);
  }
  PortAccess& inner_;
  int at_;
  int accesses_ = 0;
};

struct StopFront {
  StopFront(bool driverCable, int stopAt) : driver(driverCable), tripwire(port, stopAt) {}
  PortAccess& LinkPort() { return tripwire; }

  bool driver;
  VirtualClock clock;
  SimulatedChip chip{clock};
  SimulatedPort simPort{chip};
  RecordingPort port{clock, &simPort};
  Tripwire tripwire;
};

struct StopRig : RigOn<StopFront> {
  StopRig(bool driverCable, int stopAt) : RigOn(driverCable, stopAt) {
    tripwire.stop = &stop;
    for (unsigned a = 0; a < ImageBuffer::kCodeSize; ++a)
      image.Set(a, static_cast<std::uint8_t>(a * 3 + 1));
  }
};

using Op = testing::ChipOp;

struct StopCase {
  const char* name;
  Op op;
  int stopAt;  // port access at which the stop is asked for
};

class StopMidOperation : public ::testing::TestWithParam<std::tuple<StopCase, bool>> {};

TEST_P(StopMidOperation, FinishesTheFrameIdlesAndReleases) {
  const auto& [c, driver] = GetParam();
  StopRig rig(driver, c.stopAt);
  rig.RunOp(c.op);

  const std::vector<std::uint8_t> writes = rig.port.Writes();
  ASSERT_GT(writes.size(), 2u);
  EXPECT_EQ(writes.back(), 0x80) << "the idle value ends it";
  // Every frame on the wire is whole: the clock rose 24 times per frame (the
  // idle value, which raises it in Driver Mode, is no clock pulse).
  const std::uint8_t sck = 0x04;
  const auto sckHigh = [&](std::uint8_t latch) { return ((latch & sck) != 0) != driver; };
  int rising = 0;
  for (std::size_t i = 1; i + 1 < writes.size(); ++i)
    if (writes[i] != 0x80 && sckHigh(writes[i]) && !sckHigh(writes[i - 1])) ++rising;
  EXPECT_EQ(rising % 24, 0) << rising << " clock pulses";
  EXPECT_EQ(rising / 24, static_cast<int>(rig.chip.FrameCount()));
  EXPECT_LT(static_cast<int>(rig.port.Events().size()), c.stopAt + 200)
      << "it stopped soon after the request";
  EXPECT_EQ(rig.port.claims, rig.port.releases);
  EXPECT_EQ(rig.simPort.DataRegister(0x378), 0x80);
  // The stopped operation reports no completion.
  for (const std::string& call : rig.ui.CallsStartingWith("status: ")) {
    EXPECT_EQ(call.find("Finished"), std::string::npos) << call;
    if (c.op == Op::Erase || c.op == Op::Protect) {
      EXPECT_EQ(call.find("procedure finished"), std::string::npos) << call;
    }
  }
  EXPECT_TRUE(rig.ui.CallsStartingWith("error box: ").empty());
  if (c.op != Op::Protect) {
    EXPECT_EQ(rig.chip.LockBits(), 0);
  }
  EXPECT_EQ(rig.chip.ViolationCount(), 0u);
  EXPECT_FALSE(rig.BusyFlag);
  if (c.op == Op::WriteJob) {
    // Written and verified up to the stop, untouched after it.
    unsigned written = 0;
    while (written < ImageBuffer::kCodeSize && rig.chip.Code(written) == rig.image.Get(written))
      ++written;
    EXPECT_GT(written, 0u);
    for (unsigned a = written; a < ImageBuffer::kCodeSize; ++a)
      ASSERT_EQ(rig.chip.Code(a), 0xFF) << a;
    EXPECT_EQ(rig.chip.Data(0), 0xFF) << "the data step did not run";
  }
}

const StopCase kStopCases[] = {
    // In the reset pulse and in the chip's settling after it: both are
    // waited out before the idle levels.
    {"EraseInTheResetPulse", Op::Erase, 4},
    {"ProtectWhileTheChipSettles", Op::Protect, 5},
    {"Erase", Op::Erase, 150},
    {"Protect", Op::Protect, 250},
    {"ReadCode", Op::ReadJob, 20000},
    {"WriteCode", Op::WriteJob, 30000},
};

INSTANTIATE_TEST_SUITE_P(BothCables, StopMidOperation,
                         ::testing::Combine(::testing::ValuesIn(kStopCases), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "Driver" : "Wire");
                         });

// A stop asked for as a status is shown, so that it falls into the pause
// that follows: where steps follow, the job ends there as stopped, and no
// step after it runs or is told as done; after the last step the work is
// over and the job's texts stand.
struct PauseStopCase {
  const char* name;
  Worker::Routine job;
  bool data;           // the data step too
  const char* status;  // shown just before the pause
  bool fast;           // the pause dropped: the stop comes between the steps
  bool stepsLeft;
};

class StopInAPause : public ::testing::TestWithParam<PauseStopCase> {};

TEST_P(StopInAPause, EndsTheJobAsStoppedWhereStepsAreLeft) {
  const PauseStopCase& c = GetParam();
  SimulatedRig rig;
  rig.fast.On = c.fast;
  rig.fast.CrystalHz = 12'000'000;
  rig.ui.dataChecked = c.data;
  const std::string trigger = std::string("status: ") + c.status;
  std::int64_t stoppedNs = 0;
  rig.ui.onRecord = [&](const std::string& line) {
    if (line != trigger) return;
    rig.stop = true;
    stoppedNs = rig.clock.NowNs();
  };
  rig.Run(c.job);

  ASSERT_NE(stoppedNs, 0) << "no " << trigger;
  EXPECT_EQ(rig.outcomes.StoppedOnRequest, c.stepsLeft);
  EXPECT_EQ(rig.outcomes.FailureCount != 0, c.stepsLeft) << "the job counts as done";
  const std::vector<std::string> calls = rig.ui.Calls();
  const auto stoppedAt = std::find(calls.begin(), calls.end(), trigger);
  for (auto it = stoppedAt + 1; it != calls.end(); ++it) {
    if (*it == trigger) continue;  // shown again as the job ends
    EXPECT_EQ(it->find("inished"), std::string::npos) << *it;
    EXPECT_EQ(it->find("Writing data"), std::string::npos) << *it;
  }
  EXPECT_LT(rig.clock.NowNs() - stoppedNs, MillisToNs(100)) << "the pause was cut short";
  EXPECT_EQ(rig.port.claims, rig.port.releases);
  EXPECT_EQ(rig.simPort.DataRegister(0x378), 0x80);
  EXPECT_FALSE(rig.BusyFlag);
}

const PauseStopCase kPauseStopCases[] = {
    {"AfterTheErase", WriteJob, true, "Chip erase procedure finished.", false, true},
    {"BeforeTheCode", WriteJob, true, "Writing data to AT 89 S 8252", false, true},
    {"BeforeTheData", WriteJob, true, "Finished writing 2048 code words to program flash.", false,
     true},
    {"AfterTheProtect", WriteJob, true, "Chip protect procedure finished.", false, false},
    {"FastAfterTheErase", WriteJob, true, "Chip erase procedure finished.", true, true},
    {"FastBeforeTheData", WriteJob, true, "Finished writing 2048 code words to program flash.",
     true, true},
    {"ReadBeforeTheData", ReadJob, true, "Finished reading 2048 code words from program flash.",
     false, true},
    {"ReadAfterTheCodeAlone", ReadJob, false,
     "Finished reading 2048 code words from program flash.", false, false},
};

INSTANTIATE_TEST_SUITE_P(Jobs, StopInAPause, ::testing::ValuesIn(kPauseStopCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StopRequest, BeforeAJobTouchesNothingAndSkipsItsPauses) {
  SimulatedRig rig;
  rig.stop = true;
  rig.Run(ReadJob);
  EXPECT_EQ(rig.port.claims, 0);
  EXPECT_TRUE(rig.port.Events().empty());
  EXPECT_EQ(rig.clock.TotalWaitedNs(), 0);
  EXPECT_FALSE(rig.BusyFlag);
}

// A stop asked for while the bridge's board is awaited (its hello may take
// 3 s, 60 read slices) ends the wait at the next slice and the operation as
// stopped before the chip is touched, with no failure of the port to tell.
TEST(StopRequest, DuringTheBridgesHelloEndsTheOperationBeforeTheChipIsTouched) {
  testing::FakeSerialPorts ports(
      {testing::UsbPort("/dev/ttyACM0", "A1", testing::BoardStream::Board::Silent)});
  std::atomic<bool> stop{false};
  constexpr int kStopAtRead = 3;
  ports.onRead = [&stop](const std::string&, int reads) {
    if (reads == kStopAtRead) stop = true;
  };
  SimulatedRig rig;  // for the parallel-port cable beside the bridge
  CableSwitch cables(rig.cable,
                     [&ports](const std::atomic<bool>* stopping, std::string& error, std::string&,
                              BridgeMiss&) -> std::unique_ptr<Cable> {
                       BridgeInfo info;
                       return OpenBridgeCable(ports, "/dev/ttyACM0", info, error, 3000, stopping);
                     });
  ChipProtocol protocol(cables, stop);
  ImageBuffer image;
  ChipOperations ops(protocol, image, {});
  OpRequest request;
  request.cable.kind = CableKind::Bridge;
  const OpResult result = ops.Read(Memory::Code, 16, 0, request);
  EXPECT_EQ(result.outcome, OpOutcome::Stopped) << result.portError;
  EXPECT_FALSE(result.touched);
  EXPECT_TRUE(result.portError.empty()) << result.portError;
  EXPECT_LE(ports.Of("/dev/ttyACM0").reads, kStopAtRead + 1);
  EXPECT_EQ(rig.port.claims, 0);
}

}  // namespace
}  // namespace torvane
