// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/UserInterface.h"

class QFileDialog;
class QWidget;

namespace torvane {

inline constexpr const char* kLoadDialogTitle = "Torvane - Load";
inline constexpr const char* kSaveDialogTitle = "Torvane - Save";
inline constexpr const char* kHexFilesFilter = "Hexfiles (*.hex)";
inline constexpr const char* kAllFilesFilter = "All files (*.*)";

// The Load or Save dialog, set up but not shown: the two filters with the
// first selected, "hex" appended to a name typed without a suffix (by Load
// only under "Hexfiles" and only when no file has the name as typed), an
// existing file required for Load and a question before Save overwrites one.
// "Hexfiles" lists *.hex, *.ihx and *.ihex in any case and "All files" every
// file.
std::unique_ptr<QFileDialog> MakeImageFileDialog(QWidget* owner, FileDialogMode mode,
                                                 const std::string& initialName);

// Runs that dialog. The chosen file's folder becomes the current directory, so
// the next dialog opens there; the settings file keeps the folder it was read
// from. nullopt on Cancel.
std::optional<std::string> ChooseImageFileWithDialog(QWidget* owner, FileDialogMode mode,
                                                     const std::string& initialName);

}  // namespace torvane
