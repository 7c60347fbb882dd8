// SPDX-License-Identifier: GPL-2.0-or-later
#include "core/AtomicFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/FileTarget.h"

namespace torvane {
namespace {

std::string Reason(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// The other names of the file see the new bytes, so it is written in place,
// and a full disk or a file-size limit must not cut it short: the new bytes
// are first written whole beside it, then the original gets the space they
// need before its first byte is overwritten. Either step failing leaves the
// old bytes.
bool WriteInPlace(const FileTarget& target, const std::string& content, std::string& error,
                  bool& createFailed) {
  std::string temp;
  const int copy = CreateTempFileBeside(target.path, 0600, temp);
  if (copy < 0) {
    error = Reason(("cannot create a file in " + FolderOf(target.path)).c_str());
    createFailed = true;
    return false;
  }
  const bool staged = WriteAll(copy, content.data(), content.size()) && fsync(copy) == 0;
  if (!staged) error = Reason("writing failed");
  close(copy);
  if (!staged) {
    unlink(temp.c_str());
    return false;
  }
  const int fd = open(target.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    error = Reason(("cannot open " + target.path).c_str());
    unlink(temp.c_str());
    createFailed = true;
    return false;
  }
  const auto size = static_cast<off_t>(content.size());
  // posix_fallocate returns its error instead of setting errno.
  const int reserved = size > 0 ? posix_fallocate(fd, 0, size) : 0;
  bool ok = reserved == 0;
  if (!ok) {
    errno = reserved;
    error = Reason("writing failed");
    // A reservation that failed part way may have made the file longer; the
    // old bytes stay either way.
    const int cut = ftruncate(fd, target.st.st_size);
    static_cast<void>(cut);
  } else {
    ok = WriteAll(fd, content.data(), content.size()) && ftruncate(fd, size) == 0 && fsync(fd) == 0;
    if (!ok) error = Reason("writing failed");
  }
  if (close(fd) != 0 && ok) {
    error = Reason("writing failed");
    ok = false;
  }
  unlink(temp.c_str());
  return ok;
}

}  // namespace

bool WriteFileAtomically(const std::string& requested, const std::string& content, unsigned newMode,
                         std::string& error, bool* createFailed) {
  bool nothingWritten = false;
  const auto fail = [&](std::string why, bool atCreate) {
    error = std::move(why);
    nothingWritten = atCreate;
    if (createFailed) *createFailed = nothingWritten;
    return false;
  };
  if (createFailed) *createFailed = false;
  const FileTarget target = InspectFileTarget(requested);
  switch (target.kind) {
    case FileTarget::Kind::Missing:
    case FileTarget::Kind::Regular:
      break;
    case FileTarget::Kind::HardLinked: {
      const bool ok = WriteInPlace(target, content, error, nothingWritten);
      if (createFailed) *createFailed = nothingWritten;
      return ok;
    }
    default:
      return fail(requested + " " + RefusalReason(target), true);
  }
  const std::string& path = target.path;
  std::string temp;
  const int fd = CreateTempFileBeside(path, newMode, temp);
  if (fd < 0) return fail(Reason(("cannot create a file in " + FolderOf(path)).c_str()), true);
  const auto discard = [&](const char* what, bool atCreate) {
    const std::string why = Reason(what);
    close(fd);
    unlink(temp.c_str());
    return fail(why, atCreate);
  };
  if (target.kind == FileTarget::Kind::Regular && !CopyOwnerAndMode(fd, target.st))
    return discard(("cannot give the new file the mode of " + requested).c_str(), true);
  if (!WriteAll(fd, content.data(), content.size())) return discard("writing failed", false);
  if (fsync(fd) != 0) return discard("writing failed", false);
  if (close(fd) != 0) {
    const std::string why = Reason("writing failed");
    unlink(temp.c_str());
    return fail(why, false);
  }
  if (rename(temp.c_str(), path.c_str()) != 0) {
    const std::string why = Reason(("cannot replace " + requested).c_str());
    unlink(temp.c_str());
    return fail(why, true);
  }
  SyncFolderOf(path);
  return true;
}

}  // namespace torvane
