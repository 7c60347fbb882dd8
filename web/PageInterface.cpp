// SPDX-License-Identifier: GPL-2.0-or-later
#include "web/PageInterface.h"

#include <emscripten.h>

#include "core/VisibleText.h"

namespace torvane {
namespace {

// clang-format off
EM_JS(void, JsLogLine, (const char* text), {
  torvanePage.logLine(UTF8ToString(text));
});
EM_JS(void, JsConnection, (const char* text), {
  torvanePage.connectionText(UTF8ToString(text));
});
EM_JS(void, JsProgress, (unsigned total, unsigned done), {
  torvanePage.progress(total, done);
});
EM_JS(void, JsProgressShown, (int visible), {
  torvanePage.progressShown(visible !== 0);
});
EM_JS(int, JsConfirm, (const char* text), {
  return window.confirm(UTF8ToString(text)) ? 1 : 0;
});
EM_JS(void, JsOpenLink, (const char* target), {
  window.open(UTF8ToString(target), "_blank", "noopener");
});
// clang-format on

}  // namespace

void PageInterface::Line(const std::string& text) {
  lastLine_ = text;
  JsLogLine(text.c_str());
}

void PageInterface::Connection(const std::string& text) {
  JsConnection(text.c_str());
}

void PageInterface::ShowStatus(const std::string& text) {
  // The jobs show a step's text again at their end, and a failure's status
  // repeats what its error said; once is enough in the log.
  if (text == lastStatus_) return;
  lastStatus_ = text;
  const bool toldAsError = !text.empty() && lastBox_.find(text) != std::string::npos;
  lastBox_.clear();
  if (!toldAsError && !text.empty()) Line(text);
}

void PageInterface::SetProgress(std::uint16_t total, unsigned done) {
  JsProgress(total, done);
}

void PageInterface::ShowProgressBar(bool visible) {
  JsProgressShown(visible);
}

void PageInterface::ShowErrorBox(const std::string& text) {
  const std::string line = OneLine(text);
  Line("Error: " + line);
  lastBox_ = line;
}

void PageInterface::ShowErrorBoxWithAdvice(const std::string& text, const std::string& advice) {
  Line(OneLine(advice));
  ShowErrorBox(text);
}

bool PageInterface::AskOkCancel(const std::string& text) {
  return JsConfirm(text.c_str()) != 0;
}

void PageInterface::OpenLink(const std::string& target) {
  JsOpenLink(target.c_str());
}

}  // namespace torvane
