// SPDX-License-Identifier: GPL-2.0-or-later
#include "shell/DesktopHooks.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include "shell/FileDialogs.h"
#include "shell/MessageBoxes.h"

namespace torvane {

DesktopHooks RealDesktop() {
  DesktopHooks hooks;
  hooks.showError = [](const std::string& text) { ShowErrorBox(QString::fromStdString(text)); };
  hooks.askOkCancel = [](QWidget* owner, const std::string& text) {
    return AskOkCancel(owner, QString::fromStdString(text));
  };
  hooks.chooseFile = &ChooseImageFileWithDialog;
  hooks.openLink = [](const std::string& target) {
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(target)));
  };
  return hooks;
}

}  // namespace torvane
