// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <memory>

#include "chip/OpRequest.h"

namespace torvane {

struct JobContext;
struct JobRequest;

// What a Write does around the chip's steps, on the job's thread, once its
// question is answered: a production run's number taken into the image
// before them, its log line after them (see app/production/).
class WriteAround {
 public:
  virtual ~WriteAround() = default;
  // false ends the job before the chip is touched; the status says why.
  virtual bool Before(JobContext& job, const JobRequest& request) = 0;
  // After the steps, whichever way they ended.
  virtual void After(JobContext& job, const JobRequest& request) = 0;
};

// What a Read or Write job is asked to do, decided by the front end before
// it starts: the memories, the automatic steps of a Write, whether to ask
// before writing, and how to reach and pace the chip.
struct JobRequest {
  bool code = true;
  bool data = true;
  bool erase = true;    // a Write erases the chip first (with code only)
  bool protect = true;  // and sets the lock bits after a good write
  bool confirm = true;  // a Write asks before it starts
  OpRequest op;
  std::shared_ptr<WriteAround> around = nullptr;  // a Write's production run
};

}  // namespace torvane
