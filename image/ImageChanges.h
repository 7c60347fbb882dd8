// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace torvane {

// The image's announcements: each change of its bytes or its layout calls
// every listener, on the thread that made the change (a job's or the
// window's). A listener only takes note, or hands the work to its own
// thread; it is called once per changed byte, so it must be cheap, and it
// must not subscribe or unsubscribe. Once Unsubscribe has returned, the
// listener is not running and is never called again.
class ImageChanges {
 public:
  using Listener = std::function<void()>;

  std::size_t Subscribe(Listener listener) {
    std::lock_guard lock(mutex_);
    listeners_.emplace_back(++lastId_, std::move(listener));
    any_.store(true);
    return lastId_;
  }

  void Unsubscribe(std::size_t id) {
    std::lock_guard lock(mutex_);
    std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
    any_.store(!listeners_.empty());
  }

  void Announce() const {
    // Most images (a file's, a command's) have no listener at all.
    if (!any_.load(std::memory_order_relaxed)) return;
    std::lock_guard lock(mutex_);
    for (const auto& entry : listeners_) entry.second();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::size_t, Listener>> listeners_;
  std::size_t lastId_ = 0;
  std::atomic<bool> any_{false};
};

}  // namespace torvane
