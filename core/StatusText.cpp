#include "core/StatusText.h"

#include <cstdarg>
#include <cstdio>

namespace torvane {

void StatusText::Set(const std::string& text) {
  std::lock_guard lock(mutex_);
  text_ = text.substr(0, kMaxLength);
}

void StatusText::Format(const char* format, ...) {
  char buffer[kSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  Set(buffer);
}

std::string StatusText::Get() const {
  std::lock_guard lock(mutex_);
  return text_;
}

std::string FitNameIntoStatus(const std::string& prefix, const std::string& name,
                              const std::string& suffix) {
  const std::size_t room = StatusText::kMaxLength - prefix.size() - suffix.size();
  if (name.size() <= room) return prefix + name + suffix;
  const std::string mark = "...";
  return prefix + mark + name.substr(name.size() - (room - mark.size())) + suffix;
}

}  // namespace torvane
