// SPDX-License-Identifier: GPL-2.0-or-later
#include "core/StatusText.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace torvane {

void StatusText::Set(const std::string& text) {
  std::lock_guard lock(mutex_);
  text_ = text;
  name_ = {};
}

void StatusText::SetWithName(const std::string& prefix, const std::string& name,
                             const std::string& suffix) {
  std::lock_guard lock(mutex_);
  text_ = prefix + name + suffix;
  name_ = {prefix.size(), name.size()};
}

void StatusText::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::vector<char> buffer(length > 0 ? static_cast<std::size_t>(length) + 1 : 1, '\0');
  if (length > 0) std::vsnprintf(buffer.data(), buffer.size(), format, again);
  va_end(again);
  Set(buffer.data());
}

std::string StatusText::Get() const {
  std::lock_guard lock(mutex_);
  return text_;
}

NameSpan StatusText::Name() const {
  std::lock_guard lock(mutex_);
  return name_;
}

void StatusText::ShowOn(UserInterface& ui) const {
  std::string text;
  NameSpan name;
  {
    std::lock_guard lock(mutex_);
    text = text_;
    name = name_;
  }
  if (name.length == 0)
    ui.ShowStatus(text);
  else
    ui.ShowStatusWithName(text, name);
}

}  // namespace torvane
