// SPDX-License-Identifier: GPL-2.0-or-later
// The simulated chip's state file: a magic line, the code flash, the data
// EEPROM and the lock bits, nothing else.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/AtomicFile.h"
#include "core/InputFile.h"
#include "sim/SimulatedChip.h"

namespace torvane {
namespace {

constexpr char kMagic[] = "TORVANE-SIM1\n";
constexpr std::size_t kMagicSize = sizeof kMagic - 1;
constexpr std::size_t kFileSize =
    kMagicSize + SimulatedChip::kCodeSize + SimulatedChip::kDataSize + 1;

}  // namespace

bool SimulatedChip::LoadState(const std::string& path, std::string& error) {
  int fd = -1;
  const InputOpen opened = OpenRegularFileForReading(path, fd);
  if (opened == InputOpen::Missing) {
    std::lock_guard lock(mutex_);
    Blank();
    savedChanges_ = changes_;
    return true;
  }
  if (opened == InputOpen::NotRegular) {
    error = "Cannot use " + path + " as the simulated chip: it is not a regular file.";
    return false;
  }
  std::FILE* file = opened == InputOpen::Opened ? fdopen(fd, "rb") : nullptr;
  if (file == nullptr) {
    error = "Cannot read the simulated chip from " + path + ": " + std::strerror(errno) + ".";
    if (fd >= 0) close(fd);
    return false;
  }
  // One byte more than a state file holds, so that a longer file shows.
  std::string content(kFileSize + 1, '\0');
  const std::size_t got = std::fread(content.data(), 1, content.size(), file);
  const bool readError = std::ferror(file) != 0;
  std::fclose(file);
  content.resize(got);
  if (readError) {
    error = "Cannot read the simulated chip from " + path + ".";
    return false;
  }
  const char* problem = nullptr;
  if (content.compare(0, kMagicSize, kMagic) != 0)
    problem = "it is not a simulated chip state file";
  else if (content.size() < kFileSize)
    problem = "it is too short";
  else if (content.size() > kFileSize)
    problem = "it is too long";
  else if (static_cast<std::uint8_t>(content.back()) > 0x07)
    problem = "its lock bits are invalid";
  if (problem != nullptr) {
    error = "Cannot use " + path + " as the simulated chip: " + problem + ".";
    return false;
  }
  std::lock_guard lock(mutex_);
  const char* p = content.data() + kMagicSize;
  std::memcpy(code_.data(), p, kCodeSize);
  std::memcpy(data_.data(), p + kCodeSize, kDataSize);
  lockBits_ = static_cast<std::uint8_t>(content.back());
  ++changes_;
  savedChanges_ = changes_;
  return true;
}

bool SimulatedChip::SaveState(const std::string& path, std::string& error) const {
  std::string content(kMagic, kMagicSize);
  std::uint64_t snapshot;
  {
    std::lock_guard lock(mutex_);
    content.append(reinterpret_cast<const char*>(code_.data()), kCodeSize);
    content.append(reinterpret_cast<const char*>(data_.data()), kDataSize);
    content.push_back(static_cast<char>(lockBits_));
    snapshot = changes_;
  }
  std::string reason;
  if (!WriteFileAtomically(path, content, 0644, reason)) {
    error = "Cannot save the simulated chip to " + path + ": " + reason + ".";
    return false;
  }
  // A change made while the file was written still counts as unsaved.
  std::lock_guard lock(mutex_);
  savedChanges_ = snapshot;
  return true;
}

}  // namespace torvane
