// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/Jobs.h"

#include <system_error>

namespace torvane {
namespace {

void ShowStatus(JobContext& job) {
  job.report.ui.ShowStatus(job.report.status.Get());
}

// The pauses between steps and after erase and protect, which fast
// programming drops. A stop that cuts one short (or, without the pause,
// comes between the steps) ends the job as stopped when steps follow, so
// that nothing after it is told as done; after the last step the work is
// over and its texts stand.
void JobPause(JobContext& job, const OpRequest& request, std::uint32_t ms,
              bool stepsFollow = true) {
  const bool whole = job.ops.Protocol().Sleep(request.pace.fast ? 0 : ms);
  if (!whole && stepsFollow) job.report.tally.AddStop();
}

OpResult ReportThenPause(JobContext& job, const OpRequest& request, const OpResult& result,
                         bool stepsFollow) {
  ReportResult(result, job.report);
  // The chip gets a second to settle; the text is shown by then.
  if (result.Ok()) JobPause(job, request, 1000, stepsFollow);
  return result;
}

// The Write job's erase, which the writes follow.
OpResult EraseBeforeTheWrites(JobContext& job, const OpRequest& request) {
  return ReportThenPause(job, request, job.ops.Erase(request), true);
}

// Progress bar shown around one memory operation, then its text; true when
// the operation went well.
template <typename Operation>
bool RunStep(JobContext& job, Operation operation) {
  UserInterface& ui = job.report.ui;
  job.ops.ReportProgress(100, 0);
  ui.ShowProgressBar(true);
  const OpResult result = operation();
  ReportResult(result, job.report);
  ui.ShowProgressBar(false);
  ShowStatus(job);
  return result.Ok();
}

// Each step covers its whole memory in the image's layout.
unsigned CodeCount(JobContext& job) {
  return static_cast<unsigned>(job.ops.Image().CodeSize());
}
unsigned DataCount(JobContext& job) {
  return static_cast<unsigned>(job.ops.Image().DataSize());
}
unsigned DataOffset(JobContext& job) {
  return static_cast<unsigned>(job.ops.Image().DataOffset());
}

// The port is opened before a job's first pause: a port that cannot be
// opened ends the job at once, with its text.
bool PortOpens(JobContext& job, const OpRequest& op) {
  ChipProtocol& protocol = job.ops.Protocol();
  if (protocol.OpenAhead(op)) return true;
  OpResult failed;
  failed.outcome = OpOutcome::PortFailed;
  failed.portError = protocol.TakePortError();
  failed.chip = op.chip;
  ReportResult(failed, job.report);
  return false;
}

// The steps of the Read job; a return ends the job.
void ReadSteps(JobContext& job, const JobRequest& request) {
  ChipOperations& ops = job.ops;
  const OpRequest& op = request.op;
  job.report.status.Set(ReadingText(op.Chip()));
  ShowStatus(job);
  if ((request.code || request.data) && !PortOpens(job, op)) return;
  JobPause(job, op, 2000);
  bool failed = false;
  if (request.code) {
    failed = !RunStep(
        job, [&] { return ops.Read(Memory::Code, CodeCount(job), ImageBuffer::kCodeOffset, op); });
    JobPause(job, op, 2000, request.data);
  }
  if (failed) return;
  if (request.data)
    failed =
        !RunStep(job, [&] { return ops.Read(Memory::Data, DataCount(job), DataOffset(job), op); });
  ops.ReportProgress(100, 0);
  if (failed) job.report.status.Set(kAbortedText);
  ShowStatus(job);
}

void WriteChip(JobContext& job, const JobRequest& request) {
  ChipOperations& ops = job.ops;
  ChipProtocol& protocol = ops.Protocol();
  OpRequest op = request.op;
  if (request.erase && request.code) {
    const OpResult erase = EraseBeforeTheWrites(job, op);
    op.erasedInJob = erase.erased;
    // A failed erase ends the job with its own text: writing over a chip
    // that was not erased would only fail again.
    if (protocol.JobMustEnd() || !erase.Ok()) return;
  }
  job.report.status.Set(WritingText(op.Chip()));
  ShowStatus(job);
  if ((request.code || request.data) && !PortOpens(job, op)) return;
  bool failed = false;
  if (request.code) {
    JobPause(job, op, 2000);
    failed = !RunStep(
        job, [&] { return ops.Write(Memory::Code, CodeCount(job), ImageBuffer::kCodeOffset, op); });
  }
  if (failed) return;
  if (request.data) {
    JobPause(job, op, 2000);
    failed =
        !RunStep(job, [&] { return ops.Write(Memory::Data, DataCount(job), DataOffset(job), op); });
  }
  // After a failed data step the chip stays unprotected, so that the error
  // text stays and the wrong data can still be read back.
  if (!failed && request.protect) ProtectChip(job, op);
  ShowStatus(job);
}

void WriteSteps(JobContext& job, const JobRequest& request) {
  job.report.tally.Written = 0;
  job.report.tally.Matched = 0;
  if (request.confirm && !job.report.ui.AskOkCancel(ConfirmWriteText(request.op.Chip()))) return;
  if (request.around && !request.around->Before(job, request)) return;
  WriteChip(job, request);
  if (request.around) request.around->After(job, request);
}

// One opening of the cable for the whole job, given back before the busy flag.
void RunHoldingThePort(JobContext& job, const JobRequest& request,
                       void (*steps)(JobContext&, const JobRequest&)) {
  ChipProtocol& protocol = job.ops.Protocol();
  protocol.HoldPort();
  steps(job, request);
  if (const std::string error = protocol.EndHold(); !error.empty()) {
    job.report.tally.AddPortFailure();
    ReportPortError(error, job.report);
  }
  job.BusyFlag.store(false);
}

}  // namespace

void ReadJob(JobContext& job, const JobRequest& request) {
  RunHoldingThePort(job, request, ReadSteps);
}

void WriteJob(JobContext& job, const JobRequest& request) {
  RunHoldingThePort(job, request, WriteSteps);
}

OpResult EraseChip(JobContext& job, const OpRequest& request) {
  return ReportThenPause(job, request, job.ops.Erase(request), false);
}

OpResult ProtectChip(JobContext& job, const OpRequest& request) {
  return ReportThenPause(job, request, job.ops.Protect(request), false);
}

Worker::~Worker() {
  if (thread_.joinable()) thread_.join();
}

void Worker::Join() {
  if (thread_.joinable()) thread_.join();
}

void Worker::Abandon() {
  if (thread_.joinable()) thread_.detach();
}

void Worker::StartWorker(JobContext& job, const JobRequest& request, Routine routine,
                         Clock& clock) {
  Start(
      job, [&job, request, routine] { routine(job, request); }, clock);
}

void Worker::StartTask(JobContext& job, std::function<void()> task, Clock& clock) {
  Start(
      job,
      [&job, task = std::move(task)] {
        task();
        job.BusyFlag.store(false);
      },
      clock);
}

void Worker::Start(JobContext& job, std::function<void()> body, Clock& clock) {
  job.BusyFlag.store(true);
  // The previous job has cleared BusyFlag, so its thread is at its end.
  if (thread_.joinable()) thread_.join();
  try {
    thread_ = std::thread([body = std::move(body), &clock] {
      clock.JobStarted();
      body();
      clock.JobEnded();
    });
  } catch (const std::system_error& e) {
    job.report.status.Set(std::string("Could not start the job: ") + e.what());
    ShowStatus(job);
    job.BusyFlag.store(false);
  }
}

}  // namespace torvane
