#include "core/TraceFile.h"

#include <fcntl.h>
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
    case FileTarget::Kind::HardLinked:
      fd = open(target.path.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
      if (fd < 0) {
        error = Why("cannot open " + path);
        return nullptr;
      }
      return std::unique_ptr<TraceFile>(new TraceFile(fd, path, "", true));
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
  if (error_.empty()) error_ = std::string(what) + ": " + std::strerror(errno);
}

void TraceFile::Append(const char* data, std::size_t n) {
  if (!error_.empty()) return;
  if (!WriteAll(fd_, data, n)) Fail("writing failed");
}

void TraceFile::Finish() {
  if (regular_ && fsync(fd_) != 0) Fail("writing failed");
  if (temp_.empty()) return;
  if (rename(temp_.c_str(), path_.c_str()) != 0) {
    Fail(("cannot put the trace in place as " + path_).c_str());
    unlink(temp_.c_str());
  } else {
    SyncFolderOf(path_);
  }
  temp_.clear();
}

}  // namespace torvane
