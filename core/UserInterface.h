// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/Memory.h"

namespace torvane {

// The Code and Data check boxes, one for each memory.
using MemoryBox = Memory;
enum class FileDialogMode { Load, Save };

// Where a file name sits in a text: its first byte and its length in bytes.
struct NameSpan {
  std::size_t begin = 0;
  std::size_t length = 0;
};

// Everything the core sends to the user interface. The Qt shell, the console
// and the test double implement it. A call made from a worker thread returns
// only after the user interface has carried it out, so a job never runs ahead
// of what the user sees.
class UserInterface {
 public:
  virtual ~UserInterface() = default;

  // The text of the status bar.
  virtual void ShowStatus(const std::string& text) = 0;
  // The same for a text that holds a file name at name: a status bar too
  // narrow for the whole text shortens the name from its start, so the file
  // itself stays in view. Without a narrow bar it is just the text.
  virtual void ShowStatusWithName(const std::string& text, NameSpan name) {
    (void)name;
    ShowStatus(text);
  }
  // The progress bar: range 0..total, position done.
  virtual void SetProgress(std::uint16_t total, unsigned done) = 0;
  virtual void ShowProgressBar(bool visible) = 0;
  // Whether the Code or Data check box is ticked, asked at the moment of use.
  virtual bool IsBoxChecked(MemoryBox box) = 0;
  // An error box captioned "Torvane Error" with no owner; waits until closed.
  virtual void ShowErrorBox(const std::string& text) = 0;
  // The same box with a line of advice after its text (a console, whose box
  // is one line, gives the advice a line of its own).
  virtual void ShowErrorBoxWithAdvice(const std::string& text, const std::string& advice) {
    ShowErrorBox(text + advice);
  }
  // An OK/Cancel question captioned "Torvane Request", owned by the main
  // window. True only when the user chose OK.
  virtual bool AskOkCancel(const std::string& text) = 0;
  // The file dialog; nullopt when the user cancelled.
  virtual std::optional<std::string> ChooseFile(FileDialogMode mode,
                                                const std::string& initialName) = 0;
  // Hands a link (a web address or a mailto: target) to the desktop.
  virtual void OpenLink(const std::string& target) = 0;
};

}  // namespace torvane
