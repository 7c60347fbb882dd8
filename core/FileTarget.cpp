// SPDX-License-Identifier: GPL-2.0-or-later
#include "core/FileTarget.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace torvane {
namespace {

std::string BaseNameOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A protected file: the user may not write it, or it has no write bit at all
// (which root would otherwise write through).
bool IsReadOnly(const std::string& path, const struct stat& st) {
  if ((st.st_mode & 0222) == 0) return true;
  return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT;
}

// No chmod helps there.
bool OnReadOnlyFilesystem(const std::string& path) {
  struct statvfs fs {};
  return statvfs(path.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0;
}

}  // namespace

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

FileTarget InspectFileTarget(const std::string& requested) {
  FileTarget target;
  target.path = requested;
  struct stat link {};
  if (lstat(requested.c_str(), &link) != 0) {
    target.kind = errno == ENOENT ? FileTarget::Kind::Missing : FileTarget::Kind::Unreachable;
    return target;
  }
  if (S_ISLNK(link.st_mode)) {
    if (stat(requested.c_str(), &target.st) != 0) {
      target.kind =
          errno == ENOENT ? FileTarget::Kind::DanglingLink : FileTarget::Kind::Unreachable;
      return target;
    }
    // A link to a regular file: that file gets the bytes, replaced beside it.
    if (S_ISREG(target.st.st_mode)) {
      char resolved[PATH_MAX];
      if (realpath(requested.c_str(), resolved) == nullptr) {
        target.kind = FileTarget::Kind::Unreachable;
        return target;
      }
      target.path = resolved;
    }
  } else {
    target.st = link;
  }
  const mode_t mode = target.st.st_mode;
  if (S_ISDIR(mode))
    target.kind = FileTarget::Kind::Folder;
  else if (!S_ISREG(mode))
    target.kind = FileTarget::Kind::Special;
  else if (OnReadOnlyFilesystem(target.path))
    target.kind = FileTarget::Kind::ReadOnlyFs;
  else if (IsReadOnly(target.path, target.st))
    target.kind = FileTarget::Kind::ReadOnly;
  else if (target.st.st_nlink > 1)
    target.kind = FileTarget::Kind::HardLinked;
  else
    target.kind = FileTarget::Kind::Regular;
  return target;
}

std::string RefusalReason(const FileTarget& target) {
  switch (target.kind) {
    case FileTarget::Kind::Special:
      return "is a device, FIFO or socket, not a file; name a regular file";
    case FileTarget::Kind::Folder:
      return "is a folder; name a file in it";
    case FileTarget::Kind::DanglingLink:
      return "is a link to a file that does not exist; remove the link or name another file";
    case FileTarget::Kind::ReadOnly:
      return "is read-only; make it writable first (chmod u+w) or name another file";
    case FileTarget::Kind::ReadOnlyFs:
      return "is on a filesystem mounted read-only; name a file on another one";
    case FileTarget::Kind::Unreachable:
      return "cannot be reached (a folder on the way is missing or not searchable)";
    default:
      return "";
  }
}

int CreateTempFileBeside(const std::string& path, unsigned mode, std::string& tempPath) {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr std::size_t kAdded = std::char_traits<char>::length("..torvane-XXXXXX");
  const std::string folder = FolderOf(path);
  // The name is cut (at a character's start) so that the temporary name is
  // as long as the folder allows names to be: every name it allows works.
  const long longest = pathconf(folder.c_str(), _PC_NAME_MAX);
  const std::size_t room =
      longest > static_cast<long>(kAdded) ? longest - kAdded : NAME_MAX - kAdded;
  std::string base = BaseNameOf(path);
  if (base.size() > room) {
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
    base.resize(cut);
  }
  const std::string stem = folder + "/." + base + ".torvane-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return -1;
    tempPath = stem;
    for (unsigned char r : random) tempPath += kChars[r % (sizeof kChars - 1)];
    const int fd = open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                        static_cast<mode_t>(mode));
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

bool CopyOwnerAndMode(int fd, const struct stat& from) {
  // Changing the owner needs root; a member of the file's group may still
  // give the copy that group. Either refusal leaves the copy as ours.
  if (fchown(fd, from.st_uid, from.st_gid) != 0) {
    if (errno != EPERM) return false;
    if (fchown(fd, static_cast<uid_t>(-1), from.st_gid) != 0 && errno != EPERM) return false;
  }
  // After fchown, which may clear the set-id bits.
  if (fchmod(fd, from.st_mode & 07777) == 0) return true;
  const int err = errno;
  // A file system without modes (vfat) refuses; the copy then already has
  // the only mode there is.
  struct stat now {};
  if (fstat(fd, &now) == 0 && (now.st_mode & 07777) == (from.st_mode & 07777)) return true;
  errno = err;
  return false;
}

bool WriteAll(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t done = write(fd, data, n);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return false;
    if (done == 0) {
      errno = ENOSPC;
      return false;
    }
    data += done;
    n -= static_cast<std::size_t>(done);
  }
  return true;
}

bool NameTheSameFile(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  const bool hasA = stat(a.c_str(), &sa) == 0;
  const bool hasB = stat(b.c_str(), &sb) == 0;
  if (hasA && hasB) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  if (hasA || hasB) return false;
  std::error_code ignored;
  return std::filesystem::weakly_canonical(std::filesystem::absolute(a, ignored), ignored) ==
         std::filesystem::weakly_canonical(std::filesystem::absolute(b, ignored), ignored);
}

void SyncFolderOf(const std::string& path) {
  const int fd = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // The rename has happened either way; a folder that cannot be synced
  // (some network file systems) keeps it as well as it can.
  fsync(fd);
  close(fd);
}

}  // namespace torvane
