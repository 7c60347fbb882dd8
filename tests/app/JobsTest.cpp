// SPDX-License-Identifier: GPL-2.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "app/Jobs.h"
#include "tests/support/SimulatedRig.h"

namespace torvane {
namespace {

using ::testing::ElementsAre;
using testing::SimulatedRig;

std::vector<std::string> Statuses(const SimulatedRig& rig) {
  return rig.ui.CallsStartingWith("status: ");
}

void NoChip(SimulatedRig& rig) {
  SimFaults faults;
  faults.noChip = SimFaults::NoChip::MisoHigh;
  rig.Faults(faults);
}

// The bytes read are the image's to announce (on the job's thread): the job
// itself asks no repaint.
TEST(ReadJob, ReadsBothMemoriesAndTheImageAnnouncesEachByte) {
  SimulatedRig rig;
  std::atomic<unsigned> announced{0};
  const auto listener = rig.image.Changes().Subscribe([&] { ++announced; });
  rig.chip.SetCode(0, 0x02);
  rig.chip.SetData(63, 0x77);
  rig.Run(ReadJob);
  EXPECT_EQ(rig.image.Get(0), 0x02);
  EXPECT_EQ(rig.image.Get(2111), 0x77);
  EXPECT_THAT(Statuses(rig),
              ElementsAre("status: Reading data from AT 89 S 8252...",
                          "status: Finished reading 2048 code words from program flash.",
                          "status: Finished reading 64 bytes from data EEProm.",
                          "status: Finished reading 64 bytes from data EEProm."));
  const auto calls = rig.ui.Calls();
  EXPECT_EQ(calls[calls.size() - 2], "progress: 100 0") << "bar reset at the end";
  rig.image.Changes().Unsubscribe(listener);
  EXPECT_EQ(announced.load(), 2112u);
  EXPECT_FALSE(rig.BusyFlag);
  EXPECT_EQ(rig.chip.ViolationCount(), 0u);
}

struct NoChipRead {
  const char* name;
  bool code, data;
  const char* lastStatus;
};

class ReadJobWithoutChip : public ::testing::TestWithParam<NoChipRead> {};

TEST_P(ReadJobWithoutChip, ReportsOnceAndSkipsWhatFollows) {
  const NoChipRead& c = GetParam();
  SimulatedRig rig;
  NoChip(rig);
  std::atomic<unsigned> announced{0};
  const auto listener = rig.image.Changes().Subscribe([&] { ++announced; });
  rig.ui.codeChecked = c.code;
  rig.ui.dataChecked = c.data;
  const auto start = rig.clock.NowNs();
  rig.Run(ReadJob);
  EXPECT_EQ(rig.ui.CallsStartingWith("error box").size(), 1u);
  EXPECT_EQ(Statuses(rig).back(), std::string("status: ") + c.lastStatus);
  rig.image.Changes().Unsubscribe(listener);
  EXPECT_EQ(announced.load(), 0u) << "nothing read, nothing changed";
  EXPECT_FALSE(rig.BusyFlag);
  if (c.code) {
    EXPECT_GE(rig.clock.NowNs() - start, MillisToNs(4000)) << "both 2 s pauses";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, ReadJobWithoutChip,
    ::testing::Values(NoChipRead{"BothBoxes", true, true, "Could not initialize device !!!"},
                      NoChipRead{"DataOnly", false, true, "Operation aborted after error !!!"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadJob, NeitherBoxTouchesNoChip) {
  SimulatedRig rig;
  rig.ui.codeChecked = rig.ui.dataChecked = false;
  rig.Run(ReadJob);
  EXPECT_EQ(rig.chip.FrameCount(), 0u);
  EXPECT_THAT(Statuses(rig), ElementsAre("status: Reading data from AT 89 S 8252...",
                                         "status: Reading data from AT 89 S 8252..."));
  EXPECT_FALSE(rig.BusyFlag);
}

TEST(WriteJob, FullWriteShowsTheTextsInOrder) {
  SimulatedRig rig;
  for (unsigned a = 0; a < 2112; ++a) rig.image.Set(a, static_cast<std::uint8_t>(a));
  rig.Run(WriteJob);
  EXPECT_EQ(rig.ui.CallsStartingWith("question: ").size(), 1u);
  EXPECT_THAT(
      Statuses(rig),
      ElementsAre("status: Chip erase procedure finished.", "status: Writing data to AT 89 S 8252",
                  "status: Finished writing 2048 code words to program flash.",
                  "status: Finished writing 64 bytes to data EEProm.",
                  "status: Chip protect procedure finished.",
                  "status: Chip protect procedure finished."));
  EXPECT_EQ(rig.chip.Code(2047), 0xFF & 2047);
  EXPECT_EQ(rig.chip.LockBits(), 0x07);
  EXPECT_EQ(rig.ui.CallsStartingWith("bar: ").size(), 4u);
  EXPECT_FALSE(rig.BusyFlag);
  EXPECT_EQ(rig.chip.ViolationCount(), 0u) << rig.chip.Violations().front().what;
}

TEST(WriteJob, CancelSendsNothing) {
  SimulatedRig rig;
  rig.ui.answerOk = false;
  rig.Run(WriteJob);
  EXPECT_EQ(rig.chip.FrameCount(), 0u);
  EXPECT_TRUE(Statuses(rig).empty());
  EXPECT_FALSE(rig.BusyFlag);
}

TEST(WriteJob, NeitherBoxWithProtectOnlyProtects) {
  SimulatedRig rig;
  rig.ui.codeChecked = rig.ui.dataChecked = false;
  rig.Record.Set(Settings::ConfirmWriting, 0);
  rig.Run(WriteJob);
  EXPECT_EQ(rig.chip.LockBits(), 0x07);
  EXPECT_EQ(Statuses(rig).back(), "status: Chip protect procedure finished.");
  EXPECT_TRUE(rig.ui.CallsStartingWith("bar: ").empty());
}

TEST(WriteJob, AutoEraseNeedsTheCodeBox) {
  SimulatedRig rig;
  rig.ui.codeChecked = false;
  rig.Record.Set(Settings::AutoChipProtect, 0);
  rig.chip.SetCode(10, 0x42);
  rig.Run(WriteJob);
  EXPECT_EQ(rig.chip.Code(10), 0x42) << "not erased";
  EXPECT_EQ(Statuses(rig).front(), "status: Writing data to AT 89 S 8252");
}

TEST(WriteJob, CodeVerifyFailureSkipsDataAndProtect) {
  SimulatedRig rig;
  SimFaults faults;
  faults.badCodeCell = 100;
  rig.Faults(faults);
  rig.Run(WriteJob);
  EXPECT_EQ(Statuses(rig).back(), "status: Error writing code word #100 to program flash.");
  EXPECT_EQ(rig.chip.LockBits(), 0);
  EXPECT_EQ(rig.chip.Data(0), 0xFF) << "data step not run";
  EXPECT_FALSE(rig.BusyFlag);
}

// A failed code or data step is the job's end: no protect follows to hide
// the error text and lock a chip that holds wrong bytes.
TEST(WriteJob, FailedStepLeavesTheChipUnprotectedAndItsErrorInPlace) {
  for (const bool codeFails : {true, false}) {
    SimulatedRig rig;
    SimFaults faults;
    (codeFails ? faults.badCodeCell : faults.badDataCell) = 2;
    rig.Faults(faults);
    rig.Run(WriteJob);
    EXPECT_EQ(rig.chip.LockBits(), 0);
    EXPECT_EQ(Statuses(rig).back(), codeFails
                                        ? "status: Error writing code word #2 to program flash."
                                        : "status: Error writing word #2 to data EEProm.");
    for (const auto& frame : rig.chip.Frames())
      EXPECT_FALSE(frame[0] == 0xAC && (frame[1] == 0x7F || frame[1] == 0xBF || frame[1] == 0xDF))
          << "a lock-bit frame was sent";
    EXPECT_EQ(rig.protocol.OperationFailed, true);
    EXPECT_FALSE(rig.BusyFlag);
  }
}

// A chip that does not answer the erase ends the Write there: one box, the
// erase's text last, nothing written or locked after it.
TEST(WriteJob, FailedEraseEndsTheJob) {
  for (const auto noChip : {SimFaults::NoChip::MisoHigh, SimFaults::NoChip::MisoLow}) {
    SimulatedRig rig;
    SimFaults faults;
    faults.noChip = noChip;
    rig.Faults(faults);
    rig.Run(WriteJob);
    EXPECT_EQ(rig.ui.CallsStartingWith("error box").size(), 1u);
    EXPECT_THAT(Statuses(rig), ElementsAre("status: Could not initialize device !!!"));
    EXPECT_TRUE(rig.ui.CallsStartingWith("bar: ").empty()) << "no write step began";
    EXPECT_EQ(rig.outcomes.FailureCount, 1u);
    EXPECT_FALSE(rig.BusyFlag);
  }
}

// A port that cannot be opened is told before the job's first pause: the
// job ends at once on its virtual clock, with one box and the port's text
// last, whichever steps it was to run.
TEST(Jobs, APortThatCannotBeOpenedIsToldAtOnce) {
  struct Case {
    const char* name;
    Worker::Routine job;
    bool code, data, erase;
  };
  const Case cases[] = {
      {"read both", ReadJob, true, true, true},
      {"read data", ReadJob, false, true, true},
      {"write without erase", WriteJob, true, true, false},
      {"write data", WriteJob, false, true, true},
      {"write with erase", WriteJob, true, true, true},
  };
  for (const Case& c : cases) {
    SimulatedRig rig;
    SimFaults faults;
    faults.port = SimFaults::PortFault::Missing;
    rig.Faults(faults);
    rig.ui.codeChecked = c.code;
    rig.ui.dataChecked = c.data;
    rig.Record.Set(Settings::AutoChipErase, c.erase ? 1 : 0);
    const auto start = rig.clock.NowNs();
    rig.Run(c.job);
    EXPECT_LT(rig.clock.NowNs() - start, MillisToNs(50)) << c.name;
    EXPECT_EQ(rig.ui.CallsStartingWith("error box").size(), 1u) << c.name;
    EXPECT_NE(Statuses(rig).back().find("No parallel port"), std::string::npos) << c.name;
    EXPECT_TRUE(rig.outcomes.PortUnavailable) << c.name;
    EXPECT_EQ(rig.outcomes.FailureCount, 1u) << c.name;
    EXPECT_FALSE(rig.BusyFlag) << c.name;
  }
}

TEST(Worker, RunsTheJobOnItsOwnThreadAndReleasesTheFlag) {
  SimulatedRig rig;
  rig.ui.codeChecked = rig.ui.dataChecked = false;
  Worker worker;
  worker.StartWorker(rig.job, rig.Job(), ReadJob, rig.clock);
  for (int i = 0; i < 2000 && rig.BusyFlag; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(rig.BusyFlag);
  worker.Join();
  EXPECT_EQ(Statuses(rig).size(), 2u);
}

// A clock that notes on which thread a job's timing starts, waits and ends.
class JobMarkingClock final : public Clock {
 public:
  std::int64_t NowNs() const override { return time_.NowNs(); }
  void WaitNs(std::int64_t ns) override {
    Note("wait");
    time_.WaitNs(ns);
  }
  void JobStarted() override { Note("started"); }
  void JobEnded() override { Note("ended"); }

  struct Mark {
    std::string what;
    std::thread::id thread;
  };
  std::vector<Mark> Marks() {
    std::lock_guard lock(mutex_);
    return marks_;
  }

 private:
  void Note(const char* what) {
    std::lock_guard lock(mutex_);
    if (marks_.empty() || marks_.back().what != what)
      marks_.push_back({what, std::this_thread::get_id()});
  }
  VirtualClock time_;
  std::mutex mutex_;
  std::vector<Mark> marks_;
};

TEST(Worker, TheJobThreadStartsAndEndsItsTimingAroundTheJob) {
  SimulatedRig rig;
  JobMarkingClock clock;
  HostCable cable{rig.lines, clock};
  ChipProtocol protocol{cable, rig.stop};
  ChipOperations ops{protocol, rig.image, {}};
  JobContext job{ops, rig.Report(), rig.BusyFlag};
  rig.ui.codeChecked = rig.ui.dataChecked = false;
  Worker worker;
  worker.StartWorker(job, rig.Job(), ReadJob, clock);
  worker.Join();
  const auto marks = clock.Marks();
  ASSERT_EQ(marks.size(), 3u);
  EXPECT_EQ(marks[0].what, "started");
  EXPECT_EQ(marks[1].what, "wait");
  EXPECT_EQ(marks[2].what, "ended");
  for (const auto& mark : marks) {
    EXPECT_EQ(mark.thread, marks[0].thread);
    EXPECT_NE(mark.thread, std::this_thread::get_id());
  }
}

}  // namespace
}  // namespace torvane
