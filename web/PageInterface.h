// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>

#include "core/UserInterface.h"

namespace torvane {

// The user interface of the page: the status texts as the log's lines, the
// way the command line prints them (a status that repeats the error before
// it is not told again), errors as "Error: ..." lines, the progress bar,
// the browser's own confirmation dialog. Single-threaded: the job runs on
// the page's thread, suspended while it waits.
class PageInterface final : public UserInterface {
 public:
  void ShowStatus(const std::string& text) override;
  void SetProgress(std::uint16_t total, unsigned done) override;
  void ShowProgressBar(bool visible) override;
  // The memories are in each job's request.
  bool IsBoxChecked(MemoryBox) override { return false; }
  void ShowErrorBox(const std::string& text) override;
  void ShowErrorBoxWithAdvice(const std::string& text, const std::string& advice) override;
  bool AskOkCancel(const std::string& text) override;
  std::optional<std::string> ChooseFile(FileDialogMode, const std::string&) override {
    return std::nullopt;
  }
  void OpenLink(const std::string& target) override;

  // One line in the log.
  void Line(const std::string& text);
  // The connection's status line above the buttons.
  void Connection(const std::string& text);
  // The last line told, for the job's outcome.
  const std::string& LastLine() const { return lastLine_; }

 private:
  std::string lastStatus_;
  std::string lastBox_;
  std::string lastLine_;
};

}  // namespace torvane
