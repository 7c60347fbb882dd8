// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "app/JobRequest.h"
#include "app/OperationReports.h"
#include "chip/ChipOperations.h"

namespace torvane {

inline constexpr const char* kReadingText = "Reading data from AT 89 S 8252...";
inline constexpr const char* kWritingText = "Writing data to AT 89 S 8252";
// The same texts for the chip of a request: the AT89S8252's are the ones above.
std::string ReadingText(const ChipModel& chip);
std::string WritingText(const ChipModel& chip);
std::string ConfirmWriteText(const ChipModel& chip);
inline constexpr const char* kAbortedText = "Operation aborted after error !!!";
inline constexpr const char* kConfirmWriteText =
    "You are about to write new data to the AT 89 S 8252.\n\n"
    "This will overwrite the previous contents within the chip.\n\nAre you sure ?";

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
  // Waits for the job that runs now, if any.
  void Join();
  // For a program that quits while a job runs: the job is not waited for.
  void Abandon();

 private:
  std::thread thread_;
};

}  // namespace torvane
