// SPDX-License-Identifier: GPL-2.0-or-later
// A ppdev port whose system calls fail one at a time, under the real ppdev
// backend: every failure ends the operation with a text naming the port and
// the errno, nothing touches the port after it, and no byte read through a
// failed call is taken for the chip's. Both cables.
#include <gtest/gtest.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <map>
#include <vector>

#include "app/Jobs.h"
#include "port/ppdev/PpdevPort.h"
#include "tests/support/FakePpdevKernel.h"
#include "tests/support/PpdevFront.h"
#include "tests/support/SimulatedRig.h"

namespace torvane {
namespace {

using testing::PpdevFront;
using testing::RecordingInterface;
using testing::RigOn;
using FakeKernel = testing::FakePpdevKernel;

struct PpdevRig : RigOn<PpdevFront> {
  explicit PpdevRig(bool driverCable) : RigOn(driverCable) {
    image.FillAll(0x55);
    for (unsigned a = 0; a < ImageBuffer::kCodeSize; ++a) chip.SetCode(a, 0x02);
  }
};

using Op = testing::ChipOp;

struct LossCase {
  const char* name;
  Op op;
  unsigned long request;
  // Which call of that request fails: 0-based, or counted from the end (-1
  // is the last one a clean run makes).
  int which;
  const char* what;        // as the text names the access
  const char* lastStatus;  // nullptr: the port's text
};

class PortLoss : public ::testing::TestWithParam<std::tuple<LossCase, bool>> {};

TEST_P(PortLoss, EndsTheOperationWithThePortsText) {
  const auto& [c, driver] = GetParam();
  int failAt = c.which;
  if (failAt < 0) {
    PpdevRig clean(driver);
    clean.RunOp(c.op);
    ASSERT_EQ(clean.protocol.FailureCount, 0u);
    failAt += clean.kernel.Count(c.request);
  }
  PpdevRig rig(driver);
  rig.kernel.failRequest = c.request;
  rig.kernel.failAt = failAt;
  rig.RunOp(c.op);

  const std::string text = std::string("The port /dev/parport0 failed while ") + c.what +
                           ": No such device (ENODEV, errno 19). The operation was stopped; "
                           "check the cable, the adapter and /dev/parport0, then try again.";
  EXPECT_EQ(rig.ui.CallsStartingWith("error box: "),
            std::vector<std::string>{"error box: Fatal error:\n\n" + text + "\n\n"});
  const std::string lastStatus = rig.ui.CallsStartingWith("status: ").back();
  if (c.lastStatus)
    EXPECT_EQ(lastStatus, "status: " + std::string(c.lastStatus));
  else  // the status bar may show a long text shortened
    EXPECT_EQ(lastStatus.rfind("status: " + text.substr(0, 60), 0), 0u) << lastStatus;
  EXPECT_NE(rig.protocol.FailureCount, 0u);
  EXPECT_TRUE(rig.protocol.PortUnavailable) << "counted as a port error (exit 2)";
  // The failed call is the last one: no access, and no release, follows.
  ASSERT_FALSE(rig.kernel.calls.empty());
  EXPECT_EQ(rig.kernel.calls.back(), c.request);
  EXPECT_EQ(rig.kernel.Count(c.request), failAt + 1);
  // Bytes read through a dead port are not stored: the image holds what the
  // chip answered, then what it held before.
  bool before = true;
  for (unsigned a = 0; a < ImageBuffer::kCodeSize; ++a) {
    const std::uint8_t v = rig.image.Get(a);
    if (v == 0x55) before = false;
    ASSERT_EQ(v, before ? 0x02 : 0x55) << "address " << a;
  }
  EXPECT_FALSE(rig.BusyFlag);
}

const LossCase kLossCases[] = {
    {"FirstWrite", Op::Erase, PPWDATA, 0, "writing the data register", nullptr},
    {"EraseFrame", Op::Erase, PPWDATA, 150, "writing the data register", nullptr},
    {"IdleValueAfterErase", Op::Erase, PPWDATA, -1, "writing the data register", nullptr},
    {"IdleValueAfterProtect", Op::Protect, PPWDATA, -1, "writing the data register", nullptr},
    {"ReleaseAfterErase", Op::Erase, PPRELEASE, 0, "releasing it", nullptr},
    {"StatusInEnable", Op::Protect, PPRSTATUS, 3, "reading the status register", nullptr},
    {"StatusMidRead", Op::ReadJob, PPRSTATUS, 4000, "reading the status register", nullptr},
    {"IdleValueOfTheRead", Op::ReadJob, PPWDATA, -1, "writing the data register",
     "Operation aborted after error !!!"},
    {"StatusMidWrite", Op::WriteJob, PPRSTATUS, 9000, "reading the status register", nullptr},
    {"WriteMidWrite", Op::WriteJob, PPWDATA, 30000, "writing the data register", nullptr},
    {"ReleaseAtTheEndOfTheWrite", Op::WriteJob, PPRELEASE, 0, "releasing it", nullptr},
};

INSTANTIATE_TEST_SUITE_P(BothCables, PortLoss,
                         ::testing::Combine(::testing::ValuesIn(kLossCases), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "Driver" : "Wire");
                         });

TEST(PortLoss, ALaterClaimStartsAfresh) {
  PpdevRig rig(false);
  rig.kernel.failRequest = PPRSTATUS;
  rig.kernel.failAt = 0;
  rig.ops.EraseChip();
  ASSERT_NE(rig.protocol.FailureCount, 0u);
  rig.ui.Clear();
  rig.ops.EraseChip();
  EXPECT_EQ(rig.ui.CallsStartingWith("status: ").back(), "status: Chip erase procedure finished.");
  EXPECT_EQ(rig.simCable.DataRegister(0x378), 0x80);
}

TEST(PpdevClaim, NoDeviceUnderAnExclusiveClaimNamesBothCauses) {
  PpdevRig rig(false);
  rig.kernel.failRequest = PPCLAIM;
  rig.kernel.failAt = 0;
  rig.kernel.failErrno = ENXIO;
  std::string error;
  EXPECT_FALSE(rig.port.Claim({0x378}, error));
  EXPECT_EQ(error,
            "The port /dev/parport0 is in use by another driver or program (often the printer "
            "driver lp: rmmod lp), or there is no port behind it (modprobe parport_pc ppdev).");
}

}  // namespace
}  // namespace torvane
