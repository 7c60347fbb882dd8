// SPDX-License-Identifier: GPL-2.0-or-later
#include "hexview/ImageChangeRelay.h"

#include <QMetaObject>
#include <utility>

namespace torvane {

ImageChangeRelay::ImageChangeRelay(ImageChanges& changes, std::function<void()> onChange,
                                   int intervalMs)
    : changes_(changes), onChange_(std::move(onChange)), intervalMs_(intervalMs) {
  later_.setSingleShot(true);
  connect(&later_, &QTimer::timeout, this, [this] { Run(); });
  subscription_ = changes_.Subscribe([this] { Noted(); });
}

// No change is announced to the relay once this returns; a call still queued
// goes with the object.
ImageChangeRelay::~ImageChangeRelay() {
  changes_.Unsubscribe(subscription_);
}

void ImageChangeRelay::Noted() {
  if (due_.exchange(true)) return;
  QMetaObject::invokeMethod(this, "RunWhenDue", Qt::QueuedConnection);
}

void ImageChangeRelay::RunWhenDue() {
  const qint64 since = sinceRun_.isValid() ? sinceRun_.elapsed() : intervalMs_;
  if (since < intervalMs_) {
    later_.start(static_cast<int>(intervalMs_ - since));
    return;
  }
  Run();
}

void ImageChangeRelay::Run() {
  // The exchange pairs with the changing thread's, so the call sees every
  // byte changed before the change that queued it.
  due_.exchange(false);
  sinceRun_.start();
  onChange_();
}

}  // namespace torvane
