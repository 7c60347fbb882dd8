// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "core/UserInterface.h"
#include "shell/DesktopHooks.h"

class QWidget;

namespace torvane {

// The widgets the seam drives. Called on the GUI thread only.
class SeamView {
 public:
  virtual ~SeamView() = default;
  virtual void ShowStatusText(const QString& text) = 0;
  // A text holding a file name at nameBegin (QString characters).
  virtual void ShowNamedStatusText(const QString& text, int nameBegin, int nameLength) {
    (void)nameBegin;
    (void)nameLength;
    ShowStatusText(text);
  }
  virtual void SetProgressRange(int total, int done) = 0;
  virtual void SetProgressVisible(bool visible) = 0;
  virtual bool BoxChecked(MemoryBox box) const = 0;
  virtual QWidget* DialogOwner() = 0;
};

// The box's text when no program on the desktop takes a link ("mailto:..."
// or a web address).
std::string LinkNotOpenedText(const std::string& target);

// The user interface seam on Qt. A call from a job thread becomes a blocking
// queued call on the GUI thread, so the job goes on only once the widgets show
// what it asked for; a call on the GUI thread runs at once. Once the main window closes the seam is
// shut: waiting callers wake up with the "closed" answer (Cancel, unchecked, no file) and later
// calls return at once, so a job never keeps the program from ending.
class QtUserInterface final : public QObject, public UserInterface {
  Q_OBJECT

 public:
  explicit QtUserInterface(DesktopHooks hooks);
  ~QtUserInterface() override;

  // The window the calls act on; until then they do nothing.
  void Attach(SeamView* view) { view_ = view; }
  DesktopHooks& Hooks() { return hooks_; }
  void Shutdown();
  bool IsClosed() const;
  // Calls from other threads that wait for the GUI thread to take them up.
  std::size_t QueuedCalls() const;

  void ShowStatus(const std::string& text) override;
  void ShowStatusWithName(const std::string& text, NameSpan name) override;
  void SetProgress(std::uint16_t total, unsigned done) override;
  void ShowProgressBar(bool visible) override;
  bool IsBoxChecked(MemoryBox box) override;
  void ShowErrorBox(const std::string& text) override;
  bool AskOkCancel(const std::string& text) override;
  std::optional<std::string> ChooseFile(FileDialogMode mode,
                                        const std::string& initialName) override;
  void OpenLink(const std::string& target) override;

 private:
  struct Call {
    std::function<void()> body;
    bool done = false;  // guarded by mutex_
  };

  // Runs the queued calls; invoked through a queued connection.
  Q_INVOKABLE void DrainCalls();
  template <typename Result, typename Body>
  Result OnGuiThread(Body body, Result whenClosed);

  DesktopHooks hooks_;
  SeamView* view_ = nullptr;

  mutable std::mutex mutex_;
  std::condition_variable finished_;
  std::deque<std::shared_ptr<Call>> queue_;
  bool closed_ = false;
};

}  // namespace torvane
