// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/production/ProductionWrite.h"

#include "app/Jobs.h"
#include "app/production/ChipOutcome.h"

namespace torvane {
namespace {

void Tell(JobContext& job, const std::string& text) {
  job.report.status.Set(text);
  job.report.ui.ShowStatus(text);
}

}  // namespace

bool ProductionWrite::Before(JobContext& job, const JobRequest&) {
  std::string error;
  switch (run_->TakeChip(copy_, error)) {
    case ProductionRun::Next::RunOver:
      Tell(job, "No serial number is left: the next is past the last, " +
                    std::to_string(run_->Setup().numbers.last.value_or(0)) + ".");
      return false;
    case ProductionRun::Next::Refused:
      Tell(job, error);
      return false;
    case ProductionRun::Next::Chip:
      break;
  }
  ImageBuffer& image = job.ops.Image();
  own_ = image.Contents();
  copy_.ApplyTo(image);
  job.report.tally.ForgetResults();
  startNs_ = clock_.NowNs();
  return true;
}

void ProductionWrite::After(JobContext& job, const JobRequest& request) {
  const OutcomeTally& tally = job.report.tally;
  ChipRecord record = base_;
  if (describe_) describe_(record);
  record.chip = request.op.Chip().part;
  AddJobResults(record, tally.Results());
  record.exitCode = tally.PortUnavailable ? 2 : tally.FailureCount != 0 ? 1 : 0;
  record.seconds = static_cast<double>(clock_.NowNs() - startNs_) / 1e9;
  record.sha256 = copy_.DigestOf(request.code, request.data);
  std::string error;
  if (!run_->RecordChip(copy_, record, error)) Tell(job, "Error: " + error);
  // Only the number's bytes differ; the viewer is told of those alone.
  ImageBuffer& image = job.ops.Image();
  for (std::size_t i = 0; i < own_.size() && i < copy_.image.size(); ++i)
    if (own_[i] != copy_.image[i]) image.Set(i, own_[i]);
}

}  // namespace torvane
