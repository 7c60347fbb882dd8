// SPDX-License-Identifier: GPL-2.0-or-later
#include "core/TraceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/FileTarget.h"

namespace torvane {
namespace {

std::string Why(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// Without truncation or creation: a device or FIFO is written as it is. The
// open does not wait for a FIFO's reader; the writes later do.
int OpenSpecial(const std::string& path, std::string& error) {
  const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = errno == ENXIO ? "nobody reads " + path + " (start the reader first)"
                           : Why("cannot open " + path);
    return -1;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    error = Why("cannot use " + path);
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::unique_ptr<TraceFile> TraceFile::Open(const std::string& path, std::string& error) {
  const FileTarget target = InspectFileTarget(path);
  int fd = -1;
  std::string temp;
  switch (target.kind) {
    case FileTarget::Kind::Special:
      fd = OpenSpecial(path, error);
      if (fd < 0) return nullptr;
      return std::unique_ptr<TraceFile>(new TraceFile(fd, path, "", false));
    case FileTarget::Kind::HardLinked: {
      // Checked now, so that a name that cannot be written is told before
      // the job rather than at its end.
      const int check = open(target.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
      if (check < 0) {
        error = Why("cannot open " + path);
        return nullptr;
      }
      close(check);
      fd = CreateTempFileBeside(target.path, 0600, temp);
      if (fd < 0) {
        error = Why("cannot create a file in " + FolderOf(target.path));
        return nullptr;
      }
      auto file = std::unique_ptr<TraceFile>(new TraceFile(fd, target.path, temp, true));
      file->linkedTarget_ = true;
      return file;
    }
    case FileTarget::Kind::Missing:
    case FileTarget::Kind::Regular:
      fd = CreateTempFileBeside(target.path, 0666, temp);
      if (fd < 0) {
        error = Why("cannot create a file in " + FolderOf(target.path));
        return nullptr;
      }
      if (target.kind == FileTarget::Kind::Regular && !CopyOwnerAndMode(fd, target.st)) {
        error = Why("cannot give the trace the mode of " + path);
        close(fd);
        unlink(temp.c_str());
        return nullptr;
      }
      return std::unique_ptr<TraceFile>(new TraceFile(fd, target.path, temp, true));
    default:
      error = path + " " + RefusalReason(target);
      return nullptr;
  }
}

TraceFile::TraceFile(int fd, std::string path, std::string temp, bool regular)
    : fd_(fd), path_(std::move(path)), temp_(std::move(temp)), regular_(regular) {}

TraceFile::~TraceFile() {
  Finish();
  close(fd_);
}

void TraceFile::Fail(const char* what) {
  if (!error_.empty()) return;
  error_ = errno == EPIPE ? "its reader went away (" + std::string(std::strerror(errno)) + ")"
                          : std::string(what) + ": " + std::strerror(errno);
}

void TraceFile::Append(const char* data, std::size_t n) {
  if (!error_.empty()) return;
  if (!WriteAll(fd_, data, n)) Fail("writing failed");
}

void TraceFile::CopyIntoLinkedTarget() {
  const std::string temp = temp_;
  temp_.clear();
  struct stat st {};
  // The staging file was opened for writing only.
  const int staged = open(temp.c_str(), O_RDONLY | O_CLOEXEC);
  const int target = open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (staged < 0 || target < 0 || fstat(staged, &st) != 0) {
    Fail(("cannot open " + path_).c_str());
    if (staged >= 0) close(staged);
    if (target >= 0) close(target);
    unlink(temp.c_str());
    return;
  }
  struct stat old {};
  fstat(target, &old);
  // posix_fallocate returns its error instead of setting errno.
  const int reserved = st.st_size > 0 ? posix_fallocate(target, 0, st.st_size) : 0;
  bool ok = reserved == 0;
  if (!ok) errno = reserved;
  char buffer[1 << 16];
  off_t at = 0;
  while (ok && at < st.st_size) {
    const ssize_t n = pread(staged, buffer, sizeof buffer, at);
    ok = n > 0 && WriteAll(target, buffer, static_cast<std::size_t>(n));
    at += n > 0 ? n : 0;
  }
  ok = ok && ftruncate(target, st.st_size) == 0 && fsync(target) == 0;
  if (!ok) {
    Fail("writing failed");
    // A reservation that failed part way may have made the file longer.
    if (reserved != 0) static_cast<void>(ftruncate(target, old.st_size));
  }
  close(staged);
  unlink(temp.c_str());
  close(fd_);
  fd_ = target;
  lseek(fd_, 0, SEEK_END);
}

void TraceFile::Finish() {
  if (regular_ && fsync(fd_) != 0) Fail("writing failed");
  if (temp_.empty()) return;
  if (linkedTarget_) {
    // Bytes that did not all reach the staging file are not copied in.
    if (error_.empty()) return CopyIntoLinkedTarget();
    unlink(temp_.c_str());
    temp_.clear();
    return;
  }
  if (rename(temp_.c_str(), path_.c_str()) != 0) {
    Fail(("cannot put the trace in place as " + path_).c_str());
    unlink(temp_.c_str());
  } else {
    SyncFolderOf(path_);
  }
  temp_.clear();
}

}  // namespace torvane
