// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/ConsoleInterface.h"

#include <unistd.h>

#include <iostream>

#include "core/VisibleText.h"

namespace torvane {

ConsoleInterface::ConsoleInterface(bool yes, std::FILE* out)
    : yes_(yes), out_(out), terminal_(isatty(fileno(out)) != 0) {}

void ConsoleInterface::ClearBar() {
  if (barDrawn_) {
    std::fputs("\r\033[K", out_);
    barDrawn_ = false;
  }
}

void ConsoleInterface::Line(const std::string& text) {
  std::lock_guard lock(mutex_);
  ClearBar();
  // Names in the text come from the user: no control character reaches the
  // terminal raw.
  std::fprintf(out_, "%s\n", VisibleText(text).c_str());
  std::fflush(out_);
}

void ConsoleInterface::ShowStatus(const std::string& text) {
  // The jobs show a step's text again at their end, and a failure's status
  // repeats what its box said; once is enough here.
  {
    std::lock_guard lock(mutex_);
    if (text == lastStatus_) return;
    lastStatus_ = text;
    const bool toldInTheBox = !text.empty() && lastBox_.find(text) != std::string::npos;
    lastBox_.clear();
    if (toldInTheBox) return;
  }
  Line(text);
}

void ConsoleInterface::SetProgress(std::uint16_t total, unsigned done) {
  std::lock_guard lock(mutex_);
  if (!terminal_ || !barVisible_ || total == 0) return;
  constexpr int kWidth = 40;
  const unsigned percent = done >= total ? 100 : done * 100u / total;
  const int filled = static_cast<int>(percent * kWidth / 100);
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(kWidth - filled), '.');
  std::fprintf(out_, "\r[%s] %3u%%", bar.c_str(), percent);
  std::fflush(out_);
  barDrawn_ = true;
}

void ConsoleInterface::ShowProgressBar(bool visible) {
  std::lock_guard lock(mutex_);
  barVisible_ = visible;
  if (!visible) ClearBar();
}

void ConsoleInterface::ShowErrorBox(const std::string& text) {
  const std::string line = OneLine(text);
  Line("Error: " + line);
  std::lock_guard lock(mutex_);
  lastBox_ = line;
}

void ConsoleInterface::ShowErrorBoxWithAdvice(const std::string& text, const std::string& advice) {
  Line(OneLine(advice));
  ShowErrorBox(text);
}

bool ConsoleInterface::AskOkCancel(const std::string& text) {
  if (yes_) return true;
  if (!isatty(STDIN_FILENO)) {
    std::lock_guard lock(mutex_);
    refused_ = declined_ = true;
    return false;
  }
  Line(OneLine(text) + " [y/N]");
  std::string answer;
  const bool ok = std::getline(std::cin, answer) &&
                  (answer == "y" || answer == "Y" || answer == "yes" || answer == "YES");
  std::lock_guard lock(mutex_);
  if (!ok) declined_ = true;
  return ok;
}

bool ConsoleInterface::QuestionDeclined() const {
  std::lock_guard lock(mutex_);
  return declined_;
}

bool ConsoleInterface::QuestionRefused() const {
  std::lock_guard lock(mutex_);
  return refused_;
}

}  // namespace torvane
