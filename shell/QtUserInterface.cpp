// SPDX-License-Identifier: GPL-2.0-or-later
#include "shell/QtUserInterface.h"

#include <QMetaObject>
#include <QThread>
#include <string_view>

namespace torvane {

QtUserInterface::QtUserInterface(DesktopHooks hooks) : hooks_(std::move(hooks)) {}

QtUserInterface::~QtUserInterface() {
  Shutdown();
}

void QtUserInterface::Shutdown() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    queue_.clear();
  }
  finished_.notify_all();
}

bool QtUserInterface::IsClosed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

std::size_t QtUserInterface::QueuedCalls() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

// The call and its result travel only through mutex_: the queued invocation
// carries no data, so every hand-over is one that ThreadSanitizer can see.
template <typename Result, typename Body>
Result QtUserInterface::OnGuiThread(Body body, Result whenClosed) {
  if (QThread::currentThread() == thread()) return IsClosed() ? whenClosed : body();

  auto result = std::make_shared<Result>(whenClosed);
  auto call = std::make_shared<Call>();
  call->body = [body = std::move(body), result]() mutable { *result = body(); };
  std::unique_lock lock(mutex_);
  if (closed_) return whenClosed;
  queue_.push_back(call);
  lock.unlock();
  QMetaObject::invokeMethod(this, "DrainCalls", Qt::QueuedConnection);
  lock.lock();
  finished_.wait(lock, [&] { return call->done || closed_; });
  return call->done ? *result : whenClosed;
}

void QtUserInterface::DrainCalls() {
  for (;;) {
    std::shared_ptr<Call> call;
    {
      std::lock_guard lock(mutex_);
      if (closed_ || queue_.empty()) return;
      call = queue_.front();
      queue_.pop_front();
    }
    call->body();
    {
      std::lock_guard lock(mutex_);
      call->done = true;
    }
    finished_.notify_all();
  }
}

void QtUserInterface::ShowStatus(const std::string& text) {
  OnGuiThread(
      [this, text] {
        if (view_) view_->ShowStatusText(QString::fromStdString(text));
        return true;
      },
      false);
}

void QtUserInterface::ShowStatusWithName(const std::string& text, NameSpan name) {
  if (name.begin + name.length > text.size()) return ShowStatus(text);
  // The span counts bytes of UTF-8; the label counts QString characters.
  const int begin = QString::fromStdString(text.substr(0, name.begin)).size();
  const int length = QString::fromStdString(text.substr(name.begin, name.length)).size();
  OnGuiThread(
      [this, text, begin, length] {
        if (view_) view_->ShowNamedStatusText(QString::fromStdString(text), begin, length);
        return true;
      },
      false);
}

void QtUserInterface::SetProgress(std::uint16_t total, unsigned done) {
  OnGuiThread(
      [this, total, done] {
        if (view_) view_->SetProgressRange(total, static_cast<int>(done));
        return true;
      },
      false);
}

void QtUserInterface::ShowProgressBar(bool visible) {
  OnGuiThread(
      [this, visible] {
        if (view_) view_->SetProgressVisible(visible);
        return true;
      },
      false);
}

bool QtUserInterface::IsBoxChecked(MemoryBox box) {
  return OnGuiThread([this, box] { return view_ && view_->BoxChecked(box); }, false);
}

void QtUserInterface::ShowErrorBox(const std::string& text) {
  OnGuiThread(
      [this, text] {
        if (hooks_.showError) hooks_.showError(text);
        return true;
      },
      false);
}

bool QtUserInterface::AskOkCancel(const std::string& text) {
  return OnGuiThread(
      [this, text] {
        return hooks_.askOkCancel &&
               hooks_.askOkCancel(view_ ? view_->DialogOwner() : nullptr, text);
      },
      false);
}

std::optional<std::string> QtUserInterface::ChooseFile(FileDialogMode mode,
                                                       const std::string& initialName) {
  return OnGuiThread(
      [this, mode, initialName]() -> std::optional<std::string> {
        if (!hooks_.chooseFile) return std::nullopt;
        return hooks_.chooseFile(view_ ? view_->DialogOwner() : nullptr, mode, initialName);
      },
      std::optional<std::string>{});
}

std::string LinkNotOpenedText(const std::string& target) {
  static constexpr std::string_view kMail = "mailto:";
  if (target.compare(0, kMail.size(), kMail) == 0) {
    const std::string address = target.substr(kMail.size());
    return "No mail program could be started for " + address +
           ". Write to that address from the mail program you use.";
  }
  return "No web browser could be started for " + target +
         ". Open that address in the browser you use.";
}

void QtUserInterface::OpenLink(const std::string& target) {
  OnGuiThread(
      [this, target] {
        // The desktop tells its failure only on the terminal, which the
        // user of a window may not see.
        if (hooks_.openLink && !hooks_.openLink(target) && hooks_.showError)
          hooks_.showError(LinkNotOpenedText(target));
        return true;
      },
      false);
}

}  // namespace torvane
