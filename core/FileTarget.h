// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <sys/stat.h>

#include <string>

namespace torvane {

// What stands at a name that is about to be written, and how it may be
// written: only regular files (or no file) are ours to replace.
struct FileTarget {
  enum class Kind {
    Missing,       // nothing there yet: create it
    Regular,       // a regular file with one name: replace it
    HardLinked,    // a regular file with other names: write it in place
    Special,       // a device, FIFO or socket
    Folder,        // a folder
    DanglingLink,  // a symbolic link to nothing
    ReadOnly,      // a file the user protected against writing
    ReadOnlyFs,    // a file on a filesystem mounted read-only
    Unreachable,   // stat failed for another reason
  };
  Kind kind = Kind::Missing;
  std::string path;  // where the bytes go: a symbolic link resolved
  struct stat st {};
};

// Looks at requested without following it further than its links lead.
FileTarget InspectFileTarget(const std::string& requested);

// Why a target other than Missing, Regular and HardLinked is not written, as
// the end of a sentence that starts with the name ("out.hex is a device...").
std::string RefusalReason(const FileTarget& target);

// The folder part of path ("." for a bare name).
std::string FolderOf(const std::string& path);

// Creates a new, empty file beside path named ".NAME.torvane-XXXXXX", so a
// leftover from a killed run shows what it belonged to; a NAME too long for
// that is cut to fit. The kernel applies
// the file-creation mask to mode. Returns the descriptor (or -1 with errno
// set) and the name in tempPath.
int CreateTempFileBeside(const std::string& path, unsigned mode, std::string& tempPath);

// Gives fd the owner, group and mode of an existing file: the owner and
// group as far as the process may set them, the mode always. False with
// errno when that fails.
bool CopyOwnerAndMode(int fd, const struct stat& from);

// Writes all of n bytes; false with errno on failure (ENOSPC for a write
// that makes no progress).
bool WriteAll(int fd, const char* data, std::size_t n);

// True when both names lead to one file (the same device and inode), or,
// while neither exists yet, to one place.
bool NameTheSameFile(const std::string& a, const std::string& b);

// Makes a rename in path's folder durable.
void SyncFolderOf(const std::string& path);

}  // namespace torvane
