#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "chip/ChipOperations.h"
#include "core/Settings.h"

namespace torvane {

inline constexpr const char* kReadingText = "Reading data from AT 89 S 8252...";
inline constexpr const char* kWritingText = "Writing data to AT 89 S 8252";
inline constexpr const char* kAbortedText = "Operation aborted after error !!!";
inline constexpr const char* kConfirmWriteText =
    "You are about to write new data to the AT 89 S 8252.\n\n"
    "This will overwrite the previous contents within the chip.\n\nAre you sure ?";

// What the Read and Write jobs work with.
struct JobContext {
  ChipOperations& ops;
  const Settings& settings;
  std::atomic<bool>& BusyFlag;
  std::atomic<std::uint8_t>& HexViewRunning;
};

// Both jobs release BusyFlag only after everything else is done, whichever
// way they end, so the next command never overlaps their last port access.
void ReadJob(JobContext& job);
void WriteJob(JobContext& job);

// Runs one job at a time on a thread of its own.
class Worker {
 public:
  Worker() = default;
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  // Joins a finished job; a job still running when the program ends is left
  // to end with the process (see Abandon).
  ~Worker();

  // Sets BusyFlag and starts the job. If no thread can be started the user
  // is told on the status bar and BusyFlag is released again.
  void StartWorker(JobContext& job, void (*routine)(JobContext&));
  // Waits for the job that runs now, if any.
  void Join();
  // For a program that quits while a job runs: the job is not waited for.
  void Abandon();

 private:
  std::thread thread_;
};

}  // namespace torvane
