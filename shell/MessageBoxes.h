// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>

class QWidget;

namespace torvane {

inline constexpr const char* kErrorCaption = "Torvane Error";
inline constexpr const char* kRequestCaption = "Torvane Request";

// "Torvane Error" with the error icon and OK. It has no owner, so every other
// window stays usable while it waits to be closed.
void ShowErrorBox(const QString& text);
// "Torvane Request" with the question icon, OK and Cancel, modal to owner.
// True only for OK.
bool AskOkCancel(QWidget* owner, const QString& text);

}  // namespace torvane
