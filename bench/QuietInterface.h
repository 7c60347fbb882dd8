// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "core/UserInterface.h"

namespace torvane {

// The benchmarks' user interface: says nothing, answers every question with
// yes, and puts an error box on stderr.
class QuietInterface final : public UserInterface {
 public:
  void ShowStatus(const std::string&) override {}
  void SetProgress(std::uint16_t, unsigned) override {}
  void ShowProgressBar(bool) override {}
  bool IsBoxChecked(MemoryBox) override { return true; }
  void ShowErrorBox(const std::string& text) override {
    std::fprintf(stderr, "error: %s\n", text.c_str());
  }
  bool AskOkCancel(const std::string&) override { return true; }
  std::optional<std::string> ChooseFile(FileDialogMode, const std::string&) override { return {}; }
  void OpenLink(const std::string&) override {}
};

}  // namespace torvane
