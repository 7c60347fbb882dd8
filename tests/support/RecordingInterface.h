// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/UserInterface.h"

namespace torvane::testing {

// A user interface that records every call, in order, as one line, and gives
// the answers a test sets up. Safe to call from a job thread.
class RecordingInterface : public UserInterface {
 public:
  void ShowStatus(const std::string& text) override { Record("status: " + text); }
  void SetProgress(std::uint16_t total, unsigned done) override {
    Record("progress: " + std::to_string(total) + " " + std::to_string(done));
  }
  void ShowProgressBar(bool visible) override { Record(visible ? "bar: shown" : "bar: hidden"); }
  bool IsBoxChecked(MemoryBox box) override {
    std::lock_guard lock(mutex_);
    return box == MemoryBox::Code ? codeChecked : dataChecked;
  }
  void ShowErrorBox(const std::string& text) override { Record("error box: " + text); }
  bool AskOkCancel(const std::string& text) override {
    Record("question: " + text);
    std::lock_guard lock(mutex_);
    return answerOk;
  }
  std::optional<std::string> ChooseFile(FileDialogMode mode, const std::string& initial) override {
    Record(std::string(mode == FileDialogMode::Load ? "load dialog: " : "save dialog: ") + initial);
    std::lock_guard lock(mutex_);
    return chosenFile;
  }
  void OpenLink(const std::string& target) override { Record("link: " + target); }

  // Answers, set before the calls.
  bool codeChecked = true;
  bool dataChecked = true;
  bool answerOk = true;
  std::optional<std::string> chosenFile;
  // Called with each line after it is recorded (a test's trigger).
  std::function<void(const std::string&)> onRecord;

  std::vector<std::string> Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // The calls whose line starts with prefix.
  std::vector<std::string> CallsStartingWith(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& c : Calls())
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }

 private:
  void Record(const std::string& line) {
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(line);
    }
    if (onRecord) onRecord(line);
  }
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

}  // namespace torvane::testing
