// SPDX-License-Identifier: GPL-2.0-or-later
#include "hexview/HexViewer.h"

#include <QApplication>
#include <QWindow>
#include <new>

#include "hexview/HexViewWindow.h"

namespace torvane {

HexViewer::HexViewer(ImageBuffer& image, std::atomic<bool>& hexViewRunning,
                     const std::atomic<bool>& busyFlag)
    : image_(image),
      running_(hexViewRunning),
      busy_(busyFlag),
      changes_(image.Changes(), [this] { Repaint(); }) {}

// The window's destroyed handler clears the mark.
HexViewer::~HexViewer() {
  delete window_;
}

bool HexViewer::Open(std::string& error) {
  if (window_ != nullptr) {
    error = "Hex-View already running !";
    return false;
  }
  // Marked before anything is shown, so that no second viewer slips in.
  running_.store(true);
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
    running_.store(false);
    error = "Hex-View: no window system";
    return false;
  }
  try {
    window_ = new HexViewWindow(image_, busy_);
  } catch (const std::bad_alloc&) {
    running_.store(false);
    error = "Hex-View: out of memory";
    return false;
  }
  // A closed window deletes itself; only then is the viewer over.
  QObject::connect(window_, &QObject::destroyed, [this] {
    window_ = nullptr;
    running_.store(false);
  });
  window_->show();
  if (window_->windowHandle() == nullptr) {
    delete window_;
    error = "Hex-View: the window could not be created";
    return false;
  }
  window_->KeepWithinScreen();
  window_->activateWindow();
  return true;
}

void HexViewer::Repaint() {
  if (window_ == nullptr) return;
  // A repaint may follow a change of the image's layout.
  window_->FollowLayout();
  if (window_->isVisible()) window_->repaint();
}

bool HexViewer::IsOpen() const {
  return window_ != nullptr;
}

QWidget* HexViewer::Window() const {
  return window_;
}

}  // namespace torvane
