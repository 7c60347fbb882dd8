#pragma once

#include <cstddef>
#include <mutex>
#include <string>

namespace torvane {

// The status-line text buffer: 100 characters including the terminating zero,
// so a text keeps at most 99 characters. Reporters on any thread write it.
class StatusText {
 public:
  static constexpr std::size_t kSize = 100;
  static constexpr std::size_t kMaxLength = kSize - 1;

  // Stores text, cut to kMaxLength characters.
  void Set(const std::string& text);
  // printf-style formatting into the buffer, cut like Set.
  void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  std::string Get() const;

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

// Shortens a file name so that prefix + name + suffix fits the status line,
// keeping the end of the name (the file itself) and marking the cut with "...".
std::string FitNameIntoStatus(const std::string& prefix, const std::string& name,
                              const std::string& suffix);

}  // namespace torvane
