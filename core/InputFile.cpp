// SPDX-License-Identifier: GPL-2.0-or-later
#include "core/InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace torvane {

InputOpen OpenRegularFileForReading(const std::string& path, int& fd) {
  fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? InputOpen::Missing : InputOpen::Failed;
  struct stat st {};
  const bool statted = fstat(fd, &st) == 0;
  const int flags = statted && S_ISREG(st.st_mode) ? fcntl(fd, F_GETFL) : -1;
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int err = statted && S_ISDIR(st.st_mode) ? EISDIR : errno;
    close(fd);
    fd = -1;
    errno = err;
    // A folder is a name that cannot be opened as a file, as always.
    return statted && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) ? InputOpen::NotRegular
                                                                   : InputOpen::Failed;
  }
  return InputOpen::Opened;
}

}  // namespace torvane
