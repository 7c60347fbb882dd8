// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#include "core/UserInterface.h"

namespace torvane {

// The user interface of the headless commands: status texts as lines on
// stderr, a progress bar when stderr is a terminal, error boxes as error
// lines, questions answered by --yes or on the terminal. A status that only
// repeats the error box before it is not printed again.
class ConsoleInterface final : public UserInterface {
 public:
  explicit ConsoleInterface(bool yes, std::FILE* out = stderr);

  void ShowStatus(const std::string& text) override;
  void SetProgress(std::uint16_t total, unsigned done) override;
  void ShowProgressBar(bool visible) override;
  // A console has no boxes: a command puts its memories in the job's request.
  bool IsBoxChecked(MemoryBox) override { return false; }
  void ShowErrorBox(const std::string& text) override;
  // The advice on a line of its own, before the box's line: the error stays
  // the last line (the status that repeats it is not printed again).
  void ShowErrorBoxWithAdvice(const std::string& text, const std::string& advice) override;
  bool AskOkCancel(const std::string& text) override;
  std::optional<std::string> ChooseFile(FileDialogMode, const std::string&) override {
    return std::nullopt;
  }
  void OpenLink(const std::string&) override {}

  // True when a question came up with no terminal to ask and no --yes.
  bool QuestionRefused() const;
  // True when any question was answered with anything but yes.
  bool QuestionDeclined() const;
  // True when the output is a terminal (a person reads it).
  bool OnTerminal() const { return terminal_; }
  // One line on the output, clearing a progress bar first.
  void Line(const std::string& text);

 private:
  void ClearBar();

  const bool yes_;
  std::FILE* out_;
  const bool terminal_;
  mutable std::mutex mutex_;
  bool barVisible_ = false;
  bool barDrawn_ = false;
  bool refused_ = false;
  bool declined_ = false;
  std::string lastStatus_;
  std::string lastBox_;  // the last error box's text, until the next status
};

}  // namespace torvane
