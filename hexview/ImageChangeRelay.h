// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <cstddef>
#include <functional>

#include "image/ImageChanges.h"

namespace torvane {

// Listens to an image's changes, whichever thread makes them, and runs a
// function for them on the thread the relay was made on (the GUI thread).
// Changes coalesce: the first one queues a single call and those that follow
// before it runs add nothing, and calls come at most every intervalMs, so a
// job that reads 10 KB byte by byte has the viewer repainted a few dozen
// times a second at most, not once per byte.
class ImageChangeRelay final : public QObject {
  Q_OBJECT

 public:
  static constexpr int kIntervalMs = 40;

  ImageChangeRelay(ImageChanges& changes, std::function<void()> onChange,
                   int intervalMs = kIntervalMs);
  ~ImageChangeRelay() override;

  ImageChangeRelay(const ImageChangeRelay&) = delete;
  ImageChangeRelay& operator=(const ImageChangeRelay&) = delete;

 private:
  void Noted();  // on the changing thread
  // On the relay's thread, through a queued invocation that carries no data:
  // the hand-over is the flag's alone, which ThreadSanitizer can follow.
  Q_INVOKABLE void RunWhenDue();
  void Run();

  ImageChanges& changes_;
  std::function<void()> onChange_;
  const int intervalMs_;
  // A call is queued or waits for its time; cleared as the call starts, so
  // a change during the call queues the next one.
  std::atomic<bool> due_{false};
  QElapsedTimer sinceRun_;
  QTimer later_;
  std::size_t subscription_;
};

}  // namespace torvane
