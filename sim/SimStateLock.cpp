// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/SimStateLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace torvane {

bool SimStateLock::Lock(const std::string& statePath, std::string& error) {
  if (fd_ >= 0) return true;
  const std::string lockPath = statePath + ".lock";
  int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  // A lock file another user made may be ours to read only; flock works on
  // that too. Without any lock file the folder is read-only, and nobody can
  // save the chip there anyway.
  if (fd < 0) fd = open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return true;
  int result;
  do {
    result = flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    const int err = errno;
    close(fd);
    if (err == EWOULDBLOCK)
      error = "The simulated chip " + statePath +
              " is in use by another Torvane program. Wait until it has finished, or give "
              "another --simulate=FILE.";
    else
      error = "Cannot lock the simulated chip " + statePath + ": " + std::strerror(err) + ".";
    return false;
  }
  fd_ = fd;
  return true;
}

void SimStateLock::Unlock() {
  if (fd_ < 0) return;
  // Closing the only descriptor drops the lock.
  close(fd_);
  fd_ = -1;
}

SimStateLock::Stamp SimStateLock::StampOf(const std::string& path) {
  Stamp stamp;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return stamp;
  stamp.exists = true;
  stamp.dev = st.st_dev;
  stamp.ino = st.st_ino;
  stamp.size = st.st_size;
  stamp.mtime = st.st_mtim;
  return stamp;
}

void SimStateLock::NoteFile(const std::string& statePath) {
  noted_ = StampOf(statePath);
}

bool SimStateLock::FileChanged(const std::string& statePath) const {
  const Stamp now = StampOf(statePath);
  if (now.exists != noted_.exists) return true;
  if (!now.exists) return false;
  return now.dev != noted_.dev || now.ino != noted_.ino || now.size != noted_.size ||
         now.mtime.tv_sec != noted_.mtime.tv_sec || now.mtime.tv_nsec != noted_.mtime.tv_nsec;
}

}  // namespace torvane
