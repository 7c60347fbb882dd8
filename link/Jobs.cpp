#include "link/Jobs.h"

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

}  // namespace

void ReadJob(JobContext& job) {
  ChipOperations& ops = job.ops;
  ChipProtocol& protocol = ops.Protocol();
  protocol.OperationFailed = 0;
  protocol.Status().Set(kReadingText);
  protocol.ShowStatus();
  ops.JobPause(2000);
  bool codeStepFailed = false;
  if (Ticked(ops, MemoryBox::Code)) {
    RunStep(ops, [&] { ops.ReadCodeMemory(CodeCount(ops), ImageBuffer::kCodeOffset); });
    ops.JobPause(2000);
  }
  if (protocol.OperationFailed != 0) codeStepFailed = true;
  if (!codeStepFailed) {
    if (Ticked(ops, MemoryBox::Data))
      RunStep(ops, [&] { ops.ReadDataMemory(DataCount(ops), DataOffset(ops)); });
    ops.ReportProgress(100, 0);
    if (protocol.OperationFailed != 0) protocol.Status().Set(kAbortedText);
    protocol.ShowStatus();
    if (job.HexViewRunning.load() != 0) protocol.Ui().RepaintHexView();
  }
  job.BusyFlag.store(false);
}

void WriteJob(JobContext& job) {
  ChipOperations& ops = job.ops;
  ChipProtocol& protocol = ops.Protocol();
  protocol.OperationFailed = 0;
  ops.Fast.StartJob();
  if (job.settings.IsOn(Settings::ConfirmWriting) &&
      !protocol.Ui().AskOkCancel(kConfirmWriteText)) {
    job.BusyFlag.store(false);
    return;
  }
  if (job.settings.IsOn(Settings::AutoChipErase) && Ticked(ops, MemoryBox::Code)) ops.EraseChip();
  protocol.Status().Set(kWritingText);
  protocol.ShowStatus();
  if (Ticked(ops, MemoryBox::Code)) {
    ops.JobPause(2000);
    RunStep(ops, [&] { ops.WriteCodeMemory(CodeCount(ops), ImageBuffer::kCodeOffset); });
  }
  if (protocol.OperationFailed == 0) {
    if (Ticked(ops, MemoryBox::Data)) {
      ops.JobPause(2000);
      RunStep(ops, [&] { ops.WriteDataMemory(DataCount(ops), DataOffset(ops)); });
    }
    if (job.settings.IsOn(Settings::AutoChipProtect)) ops.ProtectChip();
    protocol.ShowStatus();
  }
  job.BusyFlag.store(false);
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
    thread_ = std::thread(routine, std::ref(job));
  } catch (const std::system_error& e) {
    ChipProtocol& protocol = job.ops.Protocol();
    protocol.Status().Set(std::string("Could not start the job: ") + e.what());
    protocol.ShowStatus();
    job.BusyFlag.store(false);
  }
}

}  // namespace torvane
