// SPDX-License-Identifier: GPL-2.0-or-later
#include "shell/CloseDuringWrite.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "shell/QtUserInterface.h"

namespace torvane {
namespace {

// A job stops within a frame; this bounds a port that hangs.
constexpr int kStopWaitMs = 2000;

// The job may be waiting on the seam meanwhile, so the loop keeps running.
bool WaitForTheStop(Programmer& programmer) {
  QEventLoop loop;
  QTimer poll;
  QElapsedTimer waited;
  waited.start();
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (!programmer.BusyFlag.load() || waited.elapsed() > kStopWaitMs) loop.quit();
  });
  poll.start(2);
  if (programmer.BusyFlag.load()) loop.exec();
  return !programmer.BusyFlag.load();
}

}  // namespace

bool MayCloseDuringWrite(Programmer& programmer, QtUserInterface& ui, QWidget* owner) {
  const DesktopHooks& hooks = ui.Hooks();
  if (!hooks.askOkCancel) return true;
  if (!hooks.askOkCancel(owner, kStopWriteQuestion)) return false;
  // The Write may have come to its end while the question was up.
  if (!programmer.BusyFlag.load()) return true;
  programmer.StopRequested = true;
  if (!WaitForTheStop(programmer)) return true;  // the end of the program abandons it
  programmer.Jobs.Join();
  if (programmer.Outcomes.StoppedOnRequest.load()) {
    programmer.Status.Set(kPartialImageText);
    ui.ShowStatus(programmer.Status.Get());
    ui.ShowErrorBox(kPartialImageText);
  }
  return true;
}

}  // namespace torvane
