// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/JobRequest.h"
#include "app/production/ProductionRun.h"
#include "core/Clock.h"

namespace torvane {

// The window's Write as one chip of a production run: once the question is
// answered the chip's number is taken and its copy of the image put in the
// image for the job; after the job its line goes to the log as the command
// line writes it, and the image gets its own bytes back.
class ProductionWrite final : public WriteAround {
 public:
  // base: what the log says of the cable and the board.
  ProductionWrite(std::shared_ptr<ProductionRun> run, ChipRecord base, Clock& clock)
      : run_(std::move(run)), base_(std::move(base)), clock_(clock) {}

  // Fills in the cable and the board after the job, on its thread, once the
  // cable has been opened and knows them.
  void DescribeWith(std::function<void(ChipRecord&)> describe) { describe_ = std::move(describe); }

  bool Before(JobContext& job, const JobRequest& request) override;
  void After(JobContext& job, const JobRequest& request) override;

 private:
  std::shared_ptr<ProductionRun> run_;
  ChipRecord base_;
  Clock& clock_;
  std::function<void(ChipRecord&)> describe_;
  ChipCopy copy_;
  std::vector<std::uint8_t> own_;  // the image's bytes before the copy
  std::int64_t startNs_ = 0;
};

}  // namespace torvane
