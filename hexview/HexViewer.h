// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "hexview/ImageChangeRelay.h"

class QWidget;

namespace torvane {

class ImageBuffer;
class HexViewWindow;

// The Hex-View window's owner on the GUI thread: at most one viewer, marked
// in HexViewRunning from the moment it is being opened until it has closed.
// It listens to the image and repaints an open window after each change,
// whichever thread made it.
class HexViewer {
 public:
  HexViewer(ImageBuffer& image, std::atomic<bool>& hexViewRunning,
            const std::atomic<bool>& busyFlag);
  ~HexViewer();

  // Opens the viewer at row 0. False with a reason if the window could not
  // be made; HexViewRunning is clear again then. The caller refuses a second
  // viewer while HexViewRunning is set.
  bool Open(std::string& error);
  // Repaints the whole window before returning; nothing while none is open.
  // The image's changes bring it about by themselves.
  void Repaint();
  bool IsOpen() const;
  // The open window, or nullptr (for tests and screenshots).
  QWidget* Window() const;

 private:
  ImageBuffer& image_;
  std::atomic<bool>& running_;
  const std::atomic<bool>& busy_;
  HexViewWindow* window_ = nullptr;  // deletes itself on close
  ImageChangeRelay changes_;
};

}  // namespace torvane
