// SPDX-License-Identifier: GPL-2.0-or-later
// The simulated chip's state file: a magic line, the code flash, the data
// EEPROM and the lock bits, nothing else. The first form holds 8192 and 2048
// bytes, as long as no memory is larger; the second names its sizes after
// its magic line, four bytes each, the low byte first.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "core/AtomicFile.h"
#include "core/InputFile.h"
#include "sim/SimulatedChip.h"

namespace torvane {
namespace {

constexpr char kMagic[] = "TORVANE-SIM1\n";
constexpr char kSizedMagic[] = "TORVANE-SIM2\n";
constexpr std::size_t kMagicSize = sizeof kMagic - 1;
static_assert(sizeof kSizedMagic == sizeof kMagic);
constexpr std::size_t kFirstCodeSize = SimulatedChip::kCodeSize;
constexpr std::size_t kFirstDataSize = SimulatedChip::kDataSize;
// Larger memories than this are no chip's: a file that names them is refused.
constexpr std::size_t kLargestMemory = 1u << 24;

void AppendSize(std::string& out, std::size_t n) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(n >> (8 * i) & 0xFF));
}

std::size_t SizeAt(const std::string& content, std::size_t at) {
  std::size_t n = 0;
  for (int i = 3; i >= 0; --i)
    n = n << 8 | static_cast<std::uint8_t>(content[at + static_cast<std::size_t>(i)]);
  return n;
}

// The sizes a state file names, and where its memories start; nothing for a
// file of neither form.
struct StateForm {
  std::size_t code, data, start;
  std::size_t FileSize() const { return start + code + data + 1; }
};
std::optional<StateForm> FormOf(const std::string& content) {
  if (content.compare(0, kMagicSize, kMagic) == 0)
    return StateForm{kFirstCodeSize, kFirstDataSize, kMagicSize};
  if (content.compare(0, kMagicSize, kSizedMagic) != 0 || content.size() < kMagicSize + 8)
    return std::nullopt;
  const StateForm form{SizeAt(content, kMagicSize), SizeAt(content, kMagicSize + 4),
                       kMagicSize + 8};
  if (form.code > kLargestMemory || form.data > kLargestMemory) return std::nullopt;
  return form;
}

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
  // One byte more than a state file can hold, so that a longer file shows.
  std::string content(kMagicSize + 8, '\0');
  std::size_t got = std::fread(content.data(), 1, content.size(), file);
  content.resize(got);
  if (const auto form = FormOf(content)) {
    content.resize(form->FileSize() + 1);
    got += std::fread(content.data() + got, 1, content.size() - got, file);
    content.resize(got);
  }
  const bool readError = std::ferror(file) != 0;
  std::fclose(file);
  if (readError) {
    error = "Cannot read the simulated chip from " + path + ".";
    return false;
  }
  const char* problem = nullptr;
  const auto form = FormOf(content);
  if (!form)
    problem = "it is not a simulated chip state file";
  else if (content.size() < form->FileSize())
    problem = "it is too short";
  else if (content.size() > form->FileSize())
    problem = "it is too long";
  else if (static_cast<std::uint8_t>(content.back()) > 0x07)
    problem = "its lock bits are invalid";
  if (problem != nullptr) {
    error = "Cannot use " + path + " as the simulated chip: " + problem + ".";
    return false;
  }
  std::lock_guard lock(mutex_);
  // Memories the file holds more of grow; cells it does not hold are blank.
  code_.assign(std::max(code_.size(), form->code), 0xFF);
  data_.assign(std::max(data_.size(), form->data), 0xFF);
  const char* p = content.data() + form->start;
  std::memcpy(code_.data(), p, form->code);
  std::memcpy(data_.data(), p + form->code, form->data);
  lockBits_ = static_cast<std::uint8_t>(content.back());
  ++changes_;
  savedChanges_ = changes_;
  return true;
}

bool SimulatedChip::SaveState(const std::string& path, std::string& error) const {
  std::string content;
  std::uint64_t snapshot;
  {
    std::lock_guard lock(mutex_);
    // The first form while it holds the memories, so that older files and
    // programs stay as they were.
    if (code_.size() == kFirstCodeSize && data_.size() == kFirstDataSize) {
      content.assign(kMagic, kMagicSize);
    } else {
      content.assign(kSizedMagic, kMagicSize);
      AppendSize(content, code_.size());
      AppendSize(content, data_.size());
    }
    content.append(reinterpret_cast<const char*>(code_.data()), code_.size());
    content.append(reinterpret_cast<const char*>(data_.data()), data_.size());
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
