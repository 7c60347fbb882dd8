// SPDX-License-Identifier: GPL-2.0-or-later
// The seam between the jobs and the GUI thread: where calls run, that the
// caller waits for them, and that closing the window frees every caller.
#include <QtTest>
#include <future>
#include <thread>

#include "shell/QtUserInterface.h"

using namespace torvane;

namespace {

// Records where and in which order the seam's calls arrive.
class FakeView : public SeamView {
 public:
  void ShowStatusText(const QString& text) override { Note("status " + text); }
  void SetProgressRange(int total, int done) override {
    Note(QString("progress %1 %2").arg(total).arg(done));
  }
  void SetProgressVisible(bool visible) override { Note(visible ? "shown" : "hidden"); }
  bool BoxChecked(MemoryBox box) const override { return box == MemoryBox::Code; }
  QWidget* DialogOwner() override { return nullptr; }

  QStringList calls;
  QList<std::thread::id> threads;

 private:
  void Note(const QString& call) {
    calls << call;
    threads << std::this_thread::get_id();
  }
};

// The GUI thread serves queued calls until ready() holds.
template <typename Ready>
bool ServeUntil(Ready ready) {
  QElapsedTimer clock;
  clock.start();
  while (!ready()) {
    if (clock.elapsed() > 10000) return false;
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool WaitForQueued(QtUserInterface& ui, std::size_t count) {
  for (int i = 0; i < 5000 && ui.QueuedCalls() < count; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return ui.QueuedCalls() == count;
}

}  // namespace

class SeamTest : public QObject {
  Q_OBJECT

 private slots:
  void callsFromAJobRunOnTheGuiThreadInOrder();
  void callerWaitsUntilTheCallIsDone();
  void guiThreadCallsRunAtOnce();
  void shutdownFreesAWaitingCaller_data();
  void shutdownFreesAWaitingCaller();
};

void SeamTest::callsFromAJobRunOnTheGuiThreadInOrder() {
  FakeView view;
  DesktopHooks hooks;
  std::vector<std::string> questions;
  hooks.askOkCancel = [&](QWidget*, const std::string& text) {
    questions.push_back(text);
    return true;
  };
  QtUserInterface ui(hooks);
  ui.Attach(&view);
  std::atomic<bool> finished{false};
  bool answer = false, code = false, data = true;
  std::thread job([&] {
    ui.ShowStatus("Reading");
    ui.SetProgress(2048, 32);
    ui.ShowProgressBar(true);
    code = ui.IsBoxChecked(MemoryBox::Code);
    data = ui.IsBoxChecked(MemoryBox::Data);
    answer = ui.AskOkCancel("Sure ?");
    finished = true;
  });
  QVERIFY(ServeUntil([&] { return finished.load(); }));
  job.join();
  QCOMPARE(view.calls, (QStringList{"status Reading", "progress 2048 32", "shown"}));
  for (std::thread::id id : view.threads) QCOMPARE(id, std::this_thread::get_id());
  QVERIFY(code && !data && answer);
  QCOMPARE(questions, (std::vector<std::string>{"Sure ?"}));
}

void SeamTest::callerWaitsUntilTheCallIsDone() {
  FakeView view;
  QtUserInterface ui({});
  ui.Attach(&view);
  std::atomic<int> returned{0};
  std::thread job([&] {
    ui.ShowStatus("one");
    returned = 1;
  });
  QVERIFY(WaitForQueued(ui, 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  QCOMPARE(returned.load(), 0);  // not before the GUI thread has shown it
  QVERIFY(view.calls.isEmpty());
  QVERIFY(ServeUntil([&] { return returned.load() == 1; }));
  job.join();
  QCOMPARE(view.calls, QStringList{"status one"});
}

void SeamTest::guiThreadCallsRunAtOnce() {
  FakeView view;
  QtUserInterface ui({});
  ui.Attach(&view);
  ui.ShowStatus("now");
  QCOMPARE(view.calls, QStringList{"status now"});
  QCOMPARE(ui.QueuedCalls(), std::size_t{0});
}

void SeamTest::shutdownFreesAWaitingCaller_data() {
  QTest::addColumn<QString>("call");
  for (const char* call : {"question", "box", "file", "status", "error box"})
    QTest::newRow(call) << QString(call);
}

void SeamTest::shutdownFreesAWaitingCaller() {
  QFETCH(QString, call);
  FakeView view;
  int hookCalls = 0;
  DesktopHooks hooks;
  hooks.askOkCancel = [&](QWidget*, const std::string&) { return ++hookCalls, true; };
  hooks.chooseFile = [&](QWidget*, FileDialogMode, const std::string&) {
    ++hookCalls;
    return std::optional<std::string>("x.hex");
  };
  hooks.showError = [&](const std::string&) { ++hookCalls; };
  QtUserInterface ui(hooks);
  ui.Attach(&view);
  // The closed answers: Cancel, unchecked, no file.
  auto ask = [&]() -> QString {
    if (call == "question") return ui.AskOkCancel("?") ? "ok" : "cancel";
    if (call == "box") return ui.IsBoxChecked(MemoryBox::Code) ? "checked" : "unchecked";
    if (call == "file")
      return ui.ChooseFile(FileDialogMode::Load, "*.hex").value_or("none").c_str();
    if (call == "status") ui.ShowStatus("late");
    if (call == "error box") ui.ShowErrorBox("late");
    return "returned";
  };
  auto answer = std::async(std::launch::async, ask);
  QVERIFY(WaitForQueued(ui, 1));
  ui.Shutdown();
  QCOMPARE(answer.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  const QString first = answer.get();
  QVERIFY(first == "cancel" || first == "unchecked" || first == "none" || first == "returned");
  // Later calls return at once, from any thread, and reach nothing.
  QCOMPARE(std::async(std::launch::async, ask).get(), first);
  QCOMPARE(ask(), first);
  QCoreApplication::processEvents();
  QCOMPARE(hookCalls, 0);
  QVERIFY(view.calls.isEmpty());
}

QTEST_MAIN(SeamTest)
#include "SeamTest.moc"
