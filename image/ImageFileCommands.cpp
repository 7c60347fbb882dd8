// SPDX-License-Identifier: GPL-2.0-or-later
#include "core/FileTarget.h"
#include "core/VisibleText.h"
#include "image/ImageFiles.h"

namespace torvane {

AreaChoice ImageFileCommands::Areas() {
  return {ui_.IsBoxChecked(MemoryBox::Code), ui_.IsBoxChecked(MemoryBox::Data)};
}

bool ImageFileCommands::ChooseImageFile(FileDialogMode mode) {
  const auto chosen = ui_.ChooseFile(mode, ImageFileName);
  if (!chosen) return false;
  ImageFileName = *chosen;
  return true;
}

void ImageFileCommands::LoadBuffer() {
  ImageFileName = kInitialImageName;
  // Cancel leaves everything as it was, the status bar too.
  if (!ChooseImageFile(FileDialogMode::Load)) return;
  status_.SetWithName("Loading file ", VisibleText(ImageFileName), "...");
  status_.ShowOn(ui_);
  switch (LoadImageFile(ImageFileName, Areas(), image_, status_)) {
    case FileResult::OpenFailed:
      status_.Set(kOpenErrorText);
      break;
    case FileResult::TooLarge:
      status_.Set(kTooLargeText);
      break;
    case FileResult::NotRegular:
      status_.Set(kNotRegularText);
      break;
    default:
      // Success keeps the loading text; a HEX error has put its own.
      break;
  }
  status_.ShowOn(ui_);
}

void ImageFileCommands::SaveBufferAs() {
  ImageFileName = kInitialImageName;
  if (!ChooseImageFile(FileDialogMode::Save)) return;
  for (const OwnFile& own : OwnFiles) {
    if (NameTheSameFile(ImageFileName, own.path)) {
      status_.Set(ImageFileName + " is " + own.what + "; save the image under another name.");
      ui_.ShowStatus(status_.Get());
      return;
    }
  }
  std::string error;
  switch (SaveImageFile(ImageFileName, Areas(), image_, error)) {
    case FileResult::CreateFailed:
      // The box alone tells it; the status bar keeps its text.
      ui_.ShowErrorBox(kCreateErrorBox);
      return;
    case FileResult::WriteFailed:
      status_.Set(kWriteErrorText);
      break;
    default:
      status_.Set(kSavedText);
      break;
  }
  ui_.ShowStatus(status_.Get());
}

}  // namespace torvane
