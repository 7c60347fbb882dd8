// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <mutex>
#include <string>

#include "core/UserInterface.h"

namespace torvane {

// The status-line text. Reporters on any thread write it; it keeps every text
// whole, so a long port or file text reaches the user complete. Fitting it to
// a narrow status bar is the user interface's job.
class StatusText {
 public:
  void Set(const std::string& text);
  // prefix + name + suffix, remembering where the file name sits so that a
  // narrow status bar can shorten the name from its start and keep the file
  // itself in view.
  void SetWithName(const std::string& prefix, const std::string& name, const std::string& suffix);
  // printf-style formatting, never cut.
  void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  std::string Get() const;
  // The file name's place in Get(); length 0 when the text holds none.
  NameSpan Name() const;
  // Shows the text in the status bar, with its file name's place if it has one.
  void ShowOn(UserInterface& ui) const;

 private:
  mutable std::mutex mutex_;
  std::string text_;
  NameSpan name_;
};

}  // namespace torvane
