// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <sys/stat.h>

#include <string>

namespace torvane {

// Keeps two programs off one simulated chip at the same time: an exclusive
// flock on "STATE.lock" beside the state file, held from a Claim to its
// Release. The state file itself is replaced by rename on every save, so it
// cannot carry the lock. Also tells whether the state file changed since this
// program last read or wrote it.
class SimStateLock {
 public:
  SimStateLock() = default;
  SimStateLock(const SimStateLock&) = delete;
  SimStateLock& operator=(const SimStateLock&) = delete;
  ~SimStateLock() { Unlock(); }

  // False with a text for the user when another program holds the chip. A
  // folder where no lock file can be made (read-only) is used unlocked:
  // nobody can save there anyway.
  bool Lock(const std::string& statePath, std::string& error);
  void Unlock();
  bool IsHeld() const { return fd_ >= 0; }

  // Remembers the state file as it is now (after a load or save).
  void NoteFile(const std::string& statePath);
  // True when the file is not the one NoteFile saw.
  bool FileChanged(const std::string& statePath) const;

 private:
  struct Stamp {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
  };
  static Stamp StampOf(const std::string& path);

  int fd_ = -1;
  Stamp noted_;
};

}  // namespace torvane
