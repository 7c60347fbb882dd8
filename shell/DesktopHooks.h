// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/UserInterface.h"

class QWidget;

namespace torvane {

// The boxes, the file dialog and the desktop's link handler, as the seam uses
// them on the GUI thread. Tests put answers in their place.
struct DesktopHooks {
  std::function<void(const std::string& text)> showError;
  std::function<bool(QWidget* owner, const std::string& text)> askOkCancel;
  std::function<std::optional<std::string>(QWidget* owner, FileDialogMode mode,
                                           const std::string& initialName)>
      chooseFile;
  // False when no program on the desktop takes the link.
  std::function<bool(const std::string& target)> openLink;
};

// The real ones: message boxes, the program's file dialog and QDesktopServices.
DesktopHooks RealDesktop();

}  // namespace torvane
