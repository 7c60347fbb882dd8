#include "app/Jobs.h"

#include <system_error>

namespace torvane {
namespace {

// Progress bar shown around one memory operation, then its text.
template <typename Operation>
void RunStep(ChipOperations& ops, Operation operation) {
  UserInterface& ui = ops.Protocol().Ui();
  ops.ReportProgress(100, 0);
  ui.ShowProgressBar(true);
  operation();
  ui.ShowProgressBar(false);
  ops.Protocol().ShowStatus();
}

bool Ticked(ChipOperations& ops, MemoryBox box) {
  return ops.Protocol().Ui().IsBoxChecked(box);
}

// Each step covers its whole memory in the image's layout.
unsigned CodeCount(ChipOperations& ops) {
  return static_cast<unsigned>(ops.Image().CodeSize());
}
unsigned DataCount(ChipOperations& ops) {
  return static_cast<unsigned>(ops.Image().DataSize());
}
unsigned DataOffset(ChipOperations& ops) {
  return static_cast<unsigned>(ops.Image().DataOffset());
}

// The steps of the Read job; a return ends the job.
void ReadSteps(JobContext& job) {
  ChipOperations& ops = job.ops;
  ChipProtocol& protocol = ops.Protocol();
  protocol.OperationFailed = 0;
  protocol.Status().Set(kReadingText);
  protocol.ShowStatus();
  ops.JobPause(2000);
  if (Ticked(ops, MemoryBox::Code)) {
    RunStep(ops, [&] { ops.ReadCodeMemory(CodeCount(ops), ImageBuffer::kCodeOffset); });
    ops.JobPause(2000);
  }
  if (protocol.OperationFailed != 0) return;
  if (Ticked(ops, MemoryBox::Data))
    RunStep(ops, [&] { ops.ReadDataMemory(DataCount(ops), DataOffset(ops)); });
  ops.ReportProgress(100, 0);
  if (protocol.OperationFailed != 0) protocol.Status().Set(kAbortedText);
  protocol.ShowStatus();
  if (job.HexViewRunning.load() != 0) protocol.Ui().RepaintHexView();
}

void WriteSteps(JobContext& job) {
  ChipOperations& ops = job.ops;
  ChipProtocol& protocol = ops.Protocol();
  protocol.OperationFailed = 0;
  ops.Fast.StartJob();
  if (job.settings.IsOn(Settings::ConfirmWriting) && !protocol.Ui().AskOkCancel(kConfirmWriteText))
    return;
  if (job.settings.IsOn(Settings::AutoChipErase) && Ticked(ops, MemoryBox::Code)) {
    ops.EraseChip();
    // A failed erase does not stop the job; a dead port or a stop does.
    if (protocol.JobMustEnd()) return;
  }
  protocol.Status().Set(kWritingText);
  protocol.ShowStatus();
  if (Ticked(ops, MemoryBox::Code)) {
    ops.JobPause(2000);
    RunStep(ops, [&] { ops.WriteCodeMemory(CodeCount(ops), ImageBuffer::kCodeOffset); });
  }
  if (protocol.OperationFailed != 0) return;
  if (Ticked(ops, MemoryBox::Data)) {
    ops.JobPause(2000);
    RunStep(ops, [&] { ops.WriteDataMemory(DataCount(ops), DataOffset(ops)); });
  }
  // After a failed data step the chip stays unprotected, so that the error
  // text stays and the wrong data can still be read back.
  if (protocol.OperationFailed == 0 && job.settings.IsOn(Settings::AutoChipProtect))
    ops.ProtectChip();
  protocol.ShowStatus();
}

// One claim of the port for the whole job, released before the busy flag.
void RunHoldingThePort(JobContext& job, void (*steps)(JobContext&)) {
  ChipProtocol& protocol = job.ops.Protocol();
  protocol.HoldPort();
  steps(job);
  protocol.EndHold();
  job.BusyFlag.store(false);
}

}  // namespace

void ReadJob(JobContext& job) {
  RunHoldingThePort(job, ReadSteps);
}

void WriteJob(JobContext& job) {
  RunHoldingThePort(job, WriteSteps);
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

void Worker::StartWorker(JobContext& job, void (*routine)(JobContext&)) {
  job.BusyFlag.store(true);
  // The previous job has cleared BusyFlag, so its thread is at its end.
  if (thread_.joinable()) thread_.join();
  try {
    thread_ = std::thread([&job, routine] {
      Clock& clock = job.ops.Protocol().Link().GetClock();
      clock.JobStarted();
      routine(job);
      clock.JobEnded();
    });
  } catch (const std::system_error& e) {
    ChipProtocol& protocol = job.ops.Protocol();
    protocol.Status().Set(std::string("Could not start the job: ") + e.what());
    protocol.ShowStatus();
    job.BusyFlag.store(false);
  }
}

}  // namespace torvane
