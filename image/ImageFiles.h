// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/StatusText.h"
#include "core/UserInterface.h"
#include "image/ImageBuffer.h"

namespace torvane {

class ImageCoverage;

inline constexpr const char* kOpenErrorText = "Error opening file !!!";
inline constexpr const char* kTooLargeText = "Loading Error: File too large !";
inline constexpr const char* kNotRegularText = "Loading Error: Not a regular file !";
inline constexpr const char* kWriteErrorText = "Saving Error: Can't write file !";
inline constexpr const char* kSavedText = "Saving Buffer complete...";
inline constexpr const char* kCreateErrorBox = "ERROR: Unable to create file !";
inline constexpr const char* kInitialImageName = "*.hex";

// A name holding ".hex" anywhere, or ending in ".ihx" or ".ihex" (the
// compiler's own HEX names), in any case, is a HEX file; any other is a
// binary image.
bool IsHexName(const std::string& name);

// How a file's form is chosen: by its name, or as the command line says.
enum class ImageFormat { ByName, Hex, Binary };
bool UsesHexForm(const std::string& name, ImageFormat format);

// Which areas a Load or Save as takes part in (the two check boxes).
struct AreaChoice {
  bool code;
  bool data;
};

// The binary form: what Load stores from a file of these bytes, by the
// image's layout. coverage, if given, gets every byte stored.
void LoadBinaryImage(std::span<const std::uint8_t> content, AreaChoice areas, ImageBuffer& image,
                     ImageCoverage* coverage = nullptr);
// The bytes Save as writes, in either form, by the image's layout: in the
// limited one as files of that edition have always been (the data area twice with
// both boxes), for the whole chip the code at 0x0000 and the data at 0x2000,
// or the selected areas back to back.
std::string ImageFileContent(const ImageBuffer& image, AreaChoice areas, bool hexForm);

// The sizes of the binary files Save as writes in the layout, by the boxes:
// both (in the limited edition's layout also with the data area twice), the
// code alone (the limited edition writing its data behind it) and the data
// alone; each once, in that order.
std::vector<std::size_t> BinaryImageSizes(const ImageLayout& layout);

// No HEX file for the whole chip comes near this; a larger one is refused unread.
inline constexpr std::size_t kMaxHexFileSize = 16u << 20;

// Outcome of reading or writing an image file, without any user interface.
enum class FileResult {
  Done,
  OpenFailed,
  NotRegular,  // a FIFO, device or socket: never waited for, never read
  TooLarge,
  FormatError,
  CreateFailed,
  WriteFailed
};

// Reads the file into the image by its name, the areas and the image's
// layout; the HEX reader's error text goes to status, which is otherwise
// untouched. The image is left as it was when the file cannot be read.
// coverage, if given, gets every image byte the file gave a value to.
// format may overrule the name. With strictHex a HEX file must also pass
// StrictHexProblem, whose text then goes to status (FormatError).
FileResult LoadImageFile(const std::string& path, AreaChoice areas, ImageBuffer& image,
                         StatusText& status, ImageCoverage* coverage = nullptr,
                         ImageFormat format = ImageFormat::ByName, bool strictHex = false);
// Of the chosen areas of the image's layout: how many bytes the file gave,
// and how many bytes the areas have.
struct CoveredCount {
  std::size_t covered = 0;
  std::size_t all = 0;
};
CoveredCount CoveredBytes(const ImageCoverage& coverage, AreaChoice areas,
                          const ImageBuffer& image);
// True when the file gave no byte to any of the chosen areas of the image's
// layout: writing or comparing it would touch the chip for nothing, or worse.
bool HoldsNoDataFor(const ImageCoverage& coverage, AreaChoice areas, const ImageBuffer& image);
// Writes the file whole or not at all: a temporary file beside it, flushed,
// then renamed over it (see WriteFileAtomically for what is refused). error
// names the reason on failure.
FileResult SaveImageFile(const std::string& path, AreaChoice areas, const ImageBuffer& image,
                         std::string& error, ImageFormat format = ImageFormat::ByName);

// The Load and Save as commands: the dialog, the file, the status bar.
class ImageFileCommands {
 public:
  ImageFileCommands(UserInterface& ui, ImageBuffer& image, StatusText& status)
      : ui_(ui), image_(image), status_(status) {}

  void LoadBuffer();
  void SaveBufferAs();
  // The dialog step: false when the user cancelled.
  bool ChooseImageFile(FileDialogMode mode);

  // The name the last dialog returned ("*.hex" before it), whole: a name
  // cut to a fixed buffer would open some other file.
  std::string ImageFileName = kInitialImageName;

  // The program's own files (the settings file, the simulated chip's state),
  // which Save as refuses to replace with an image.
  struct OwnFile {
    std::string path;
    std::string what;  // "the settings file"
  };
  std::vector<OwnFile> OwnFiles;

 private:
  AreaChoice Areas();

  UserInterface& ui_;
  ImageBuffer& image_;
  StatusText& status_;
};

}  // namespace torvane
