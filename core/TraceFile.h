// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace torvane {

// Where a port trace goes. A terminal, a pipe, a FIFO that someone reads or
// another device is written directly, as it is (live debugging). A regular
// file, or a missing one, is written beside its name and put in place at
// Finish; one with other hard links is written beside it too and copied in
// at Finish, after the space for it was reserved, so a full disk or a size
// limit leaves its old bytes under every name. Every other name is refused. A write that fails is
// remembered, not retried: the trace is then cut short and Error says why.
class TraceFile {
 public:
  // nullptr with a reason when path cannot take a trace.
  static std::unique_ptr<TraceFile> Open(const std::string& path, std::string& error);
  ~TraceFile();
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  void Append(const char* data, std::size_t n);
  // Makes what was appended durable and visible under the name; appending
  // may go on afterwards.
  void Finish();
  // Empty while every byte reached the file.
  const std::string& Error() const { return error_; }

 private:
  TraceFile(int fd, std::string path, std::string temp, bool regular);
  void Fail(const char* what);
  // The hard-linked target takes the staged bytes; appending then goes on
  // in it.
  void CopyIntoLinkedTarget();

  int fd_;
  std::string path_;  // the name asked for
  std::string temp_;  // the file written until Finish renames it; empty once in place
  bool regular_;
  bool linkedTarget_ = false;  // path_ has other names: copied into, not renamed over
  std::string error_;
};

}  // namespace torvane
