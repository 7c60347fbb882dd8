// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "app/JobRequest.h"
#include "app/OperationReports.h"
#include "chip/ChipOperations.h"
#include "core/BuiltText.h"
#include "core/ChipModel.h"

namespace torvane {

// The texts of the jobs for the chip of a request, by its name in the chip
// box.
constexpr FixedText ReadingText(const ChipModel& chip) {
  return "Reading data from " + FixedText(chip.title) + "...";
}
constexpr FixedText WritingText(const ChipModel& chip) {
  return "Writing data to " + FixedText(chip.title);
}
constexpr FixedText ConfirmWriteText(const ChipModel& chip) {
  return "You are about to write new data to the " + FixedText(chip.title) +
         ".\n\nThis will overwrite the previous contents within the chip.\n\nAre you sure ?";
}
// The default chip's, the AT89S8252's.
inline constexpr const char* kReadingText =
    BuiltText<[] { return ReadingText(ChipModelFor(ChipId::At89s8252)); }>::kCString;
inline constexpr const char* kWritingText =
    BuiltText<[] { return WritingText(ChipModelFor(ChipId::At89s8252)); }>::kCString;
inline constexpr const char* kAbortedText = "Operation aborted after error !!!";
inline constexpr const char* kConfirmWriteText =
    BuiltText<[] { return ConfirmWriteText(ChipModelFor(ChipId::At89s8252)); }>::kCString;

// What the jobs and the menu's chip commands work with.
struct JobContext {
  ChipOperations& ops;
  ReportTarget report;
  std::atomic<bool>& BusyFlag;
};

// Both jobs release BusyFlag only after everything else is done, whichever
// way they end, so the next command never overlaps their last port access.
void ReadJob(JobContext& job, const JobRequest& request);
void WriteJob(JobContext& job, const JobRequest& request);

// Erase and Protect as the menu runs them: the operation, its texts, then a
// second for the chip to settle (not in fast programming).
OpResult EraseChip(JobContext& job, const OpRequest& request);
OpResult ProtectChip(JobContext& job, const OpRequest& request);

// Runs one job at a time on a thread of its own.
class Worker {
 public:
  using Routine = void (*)(JobContext&, const JobRequest&);

  Worker() = default;
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  // Joins a finished job; a job still running when the program ends is left
  // to end with the process (see Abandon).
  ~Worker();

  // Sets BusyFlag and starts the job. If no thread can be started the user
  // is told on the status bar and BusyFlag is released again.
  void StartWorker(JobContext& job, const JobRequest& request, Routine routine, Clock& clock);
  // The same for a task that is no chip job (the bridge firmware's install):
  // BusyFlag is released once task has returned.
  void StartTask(JobContext& job, std::function<void()> task, Clock& clock);
  // Waits for the job that runs now, if any.
  void Join();
  // For a program that quits while a job runs: the job is not waited for.
  void Abandon();

 private:
  void Start(JobContext& job, std::function<void()> body, Clock& clock);

  std::thread thread_;
};

}  // namespace torvane
