// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/production/NumberFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "core/AtomicFile.h"

namespace torvane {
namespace {

struct FileState {
  std::uint64_t next = 0;
  std::vector<NumberInFlight> taken;
  std::vector<std::uint64_t> free;
};

// The lock beside the file: the file itself is replaced on every change, so
// a lock on it would be a lock on a name that moves on.
class FileLock {
 public:
  explicit FileLock(const std::string& path) {
    fd_ = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd_ < 0) {
      error_ = "cannot open " + path + ".lock: " + std::strerror(errno);
      return;
    }
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      error_ = "cannot lock " + path + ".lock: " + std::strerror(errno);
      close(fd_);
      fd_ = -1;
      return;
    }
  }
  ~FileLock() {
    if (fd_ >= 0) close(fd_);  // closing releases the lock
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  const std::string& Error() const { return error_; }

 private:
  int fd_ = -1;
  std::string error_;
};

bool ParseNumber(const std::string& text, std::uint64_t& value) {
  if (text.empty() || text.size() > 20) return false;
  std::uint64_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (n > (UINT64_MAX - digit) / 10) return false;
    n = n * 10 + digit;
  }
  value = n;
  return true;
}

// Missing is no error: the caller decides what a missing file means.
enum class ReadResult { Read, Missing, Failed };

ReadResult ReadState(const std::string& path, FileState& state, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    if (errno == ENOENT) return ReadResult::Missing;
    error = "cannot read " + path + ": " + std::strerror(errno);
    return ReadResult::Failed;
  }
  const std::string bad = path + " is no number file (its first line is the next number)";
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string word;
    if (!(words >> word)) continue;
    if (first) {
      first = false;
      if (!ParseNumber(word, state.next)) {
        error = bad;
        return ReadResult::Failed;
      }
      continue;
    }
    std::uint64_t number = 0;
    std::string numberText;
    words >> numberText;
    if (!ParseNumber(numberText, number)) {
      error = bad;
      return ReadResult::Failed;
    }
    if (word == "free") {
      state.free.push_back(number);
    } else if (word == "taken") {
      NumberInFlight entry;
      entry.taken.number = number;
      words >> entry.taken.take >> entry.host >> entry.pid >> entry.started;
      state.taken.push_back(entry);
    } else {
      error = bad;
      return ReadResult::Failed;
    }
  }
  if (first) {
    error = bad;
    return ReadResult::Failed;
  }
  return ReadResult::Read;
}

bool WriteState(const std::string& path, const FileState& state, std::string& error) {
  std::string text = std::to_string(state.next) + "\n";
  for (const NumberInFlight& entry : state.taken)
    text += "taken " + std::to_string(entry.taken.number) + " " + entry.taken.take + " " +
            entry.host + " " + std::to_string(entry.pid) + " " + std::to_string(entry.started) +
            "\n";
  for (const std::uint64_t number : state.free) text += "free " + std::to_string(number) + "\n";
  if (WriteFileAtomically(path, text, 0644, error)) return true;
  error = "cannot write " + path + ": " + error;
  return false;
}

// The state under the lock: the file's, or a new one from the first number.
bool LoadState(const NumberRules& rules, FileState& state, std::string& error) {
  switch (ReadState(rules.path, state, error)) {
    case ReadResult::Read:
      return true;
    case ReadResult::Missing:
      if (!rules.start) {
        error = rules.path + " is missing: give --serial-start N to begin with N";
        return false;
      }
      state.next = *rules.start;
      return true;
    case ReadResult::Failed:
      break;
  }
  return false;
}

// Field 22 of /proc/PID/stat; 0 when the process is not there or has
// ended and waits for its parent (a zombie).
std::uint64_t ProcessStart(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(in, text)) return 0;
  // The name in parentheses may hold spaces; the fields after it do not.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 1));
  std::string field;
  if (!(fields >> field) || field == "Z" || field == "X") return 0;
  for (int i = 4; i <= 22; ++i)
    if (!(fields >> field)) return 0;
  std::uint64_t start = 0;
  return ParseNumber(field, start) ? start : 0;
}

bool StillRunning(const NumberInFlight& entry) {
  if (entry.pid <= 0) return false;
  if (kill(static_cast<pid_t>(entry.pid), 0) != 0 && errno == ESRCH) return false;
  // Without /proc at the taking, the pid is all there is to go by.
  if (entry.started == 0) return true;
  // Another process may have the pid by now.
  const std::uint64_t started = ProcessStart(entry.pid);
  return started != 0 && started == entry.started;
}

std::string NewTakeToken() {
  static thread_local std::mt19937_64 random{std::random_device{}() ^
                                             static_cast<std::uint64_t>(getpid())};
  char text[24];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(random()));
  return text;
}

std::optional<std::uint64_t> NextOf(const NumberRules& rules, const FileState& state) {
  if (rules.reuseFailed && !state.free.empty())
    return *std::min_element(state.free.begin(), state.free.end());
  if (rules.last && state.next > *rules.last) return std::nullopt;
  return state.next;
}

}  // namespace

std::string HostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

bool NumberFile::Peek(std::optional<std::uint64_t>& next, std::string& error) const {
  FileState state;
  if (!LoadState(rules_, state, error)) return false;
  next = NextOf(rules_, state);
  return true;
}

bool NumberFile::SetNext(std::uint64_t next, std::string& error) {
  const FileLock lock(rules_.path);
  if (!lock.Error().empty()) {
    error = lock.Error();
    return false;
  }
  FileState state;
  if (ReadState(rules_.path, state, error) == ReadResult::Failed) return false;
  state.next = next;
  return WriteState(rules_.path, state, error);
}

NumberFile::Take NumberFile::TakeNext(const std::function<bool(std::uint64_t, std::string&)>& fits,
                                      TakenNumber& taken, std::string& error) {
  const FileLock lock(rules_.path);
  if (!lock.Error().empty()) {
    error = lock.Error();
    return Take::Failed;
  }
  FileState state;
  if (!LoadState(rules_, state, error)) return Take::Failed;
  const std::optional<std::uint64_t> next = NextOf(rules_, state);
  if (!next) return Take::RunOver;
  if (!fits(*next, error)) return Take::Failed;
  const auto given = std::find(state.free.begin(), state.free.end(), *next);
  if (rules_.reuseFailed && given != state.free.end()) {
    state.free.erase(given);
  } else {
    if (state.next > UINT64_MAX - rules_.step) {
      error = "the numbers of " + rules_.path + " have run out";
      return Take::Failed;
    }
    state.next += rules_.step;
  }
  NumberInFlight entry;
  entry.taken = {*next, NewTakeToken()};
  entry.host = HostName();
  entry.pid = static_cast<long>(getpid());
  entry.started = ProcessStart(entry.pid);
  state.taken.push_back(entry);
  if (!WriteState(rules_.path, state, error)) return Take::Failed;
  taken = entry.taken;
  return Take::Taken;
}

bool NumberFile::Settle(const TakenNumber& taken, bool giveBack, std::string& error) {
  const FileLock lock(rules_.path);
  if (!lock.Error().empty()) {
    error = lock.Error();
    return false;
  }
  FileState state;
  if (!LoadState(rules_, state, error)) return false;
  std::erase_if(state.taken,
                [&](const NumberInFlight& entry) { return entry.taken.take == taken.take; });
  if (giveBack && rules_.reuseFailed) state.free.push_back(taken.number);
  return WriteState(rules_.path, state, error);
}

bool NumberFile::SweepOrphans(
    const std::function<bool(const NumberInFlight&, std::string&)>& settle, std::string& error) {
  const FileLock lock(rules_.path);
  if (!lock.Error().empty()) {
    error = lock.Error();
    return false;
  }
  FileState state;
  switch (ReadState(rules_.path, state, error)) {
    case ReadResult::Missing:
      return true;
    case ReadResult::Failed:
      return false;
    case ReadResult::Read:
      break;
  }
  const std::string host = HostName();
  std::vector<NumberInFlight> kept;
  bool ok = true;
  for (const NumberInFlight& entry : state.taken) {
    if (!ok || entry.host != host || StillRunning(entry) || !(ok = settle(entry, error)))
      kept.push_back(entry);
  }
  if (kept.size() == state.taken.size()) return ok;
  state.taken = std::move(kept);
  return WriteState(rules_.path, state, error) && ok;
}

}  // namespace torvane
