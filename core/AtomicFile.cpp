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

// The other names of the file see the new bytes: the content is complete in
// memory, so the window in which the file is half written is one write long.
bool WriteInPlace(const FileTarget& target, const std::string& content, std::string& error,
                  bool& createFailed) {
  const int fd = open(target.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    error = Reason(("cannot open " + target.path).c_str());
    createFailed = true;
    return false;
  }
  const bool ok = WriteAll(fd, content.data(), content.size()) &&
                  ftruncate(fd, static_cast<off_t>(content.size())) == 0 && fsync(fd) == 0;
  if (!ok) error = Reason("writing failed");
  if (close(fd) != 0 && ok) {
    error = Reason("writing failed");
    return false;
  }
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
