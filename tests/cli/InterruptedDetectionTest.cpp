// SPDX-License-Identifier: GPL-2.0-or-later
// A signal while --chip auto reads the signature, before the command has
// written anything: the run ends at once with 128 + the signal and says that
// the chip was not changed (or not touched at all), in a child process so
// that the signal handling stays there.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "app/CommandLine.h"
#include "chip/HostCable.h"
#include "cli/CommandRun.h"
#include "cli/HeadlessCommands.h"
#include "clock/VirtualClock.h"
#include "port/lpt/LptLines.h"
#include "sim/SimulatedChip.h"

namespace torvane {
namespace {

// Raises SIGINT at the n-th port access, as Ctrl-C at that moment would.
class SignalAt final : public PortAccess {
 public:
  SignalAt(PortAccess& inner, int at) : inner_(inner), at_(at) {}
  bool Claim(const CableSession& session, std::string& error) override {
    if (at_ == 0) raise(SIGINT);
    return inner_.Claim(session, error);
  }
  void Release() override { inner_.Release(); }
  void WritePort(std::uint16_t port, std::uint8_t value) override {
    Count();
    inner_.WritePort(port, value);
  }
  std::uint8_t ReadPort(std::uint16_t port) override {
    Count();
    return inner_.ReadPort(port);
  }

 private:
  void Count() {
    if (++accesses_ == at_) raise(SIGINT);
  }
  PortAccess& inner_;
  int at_;
  int accesses_ = 0;
};

// A simulated AT89S52 on virtual time behind the signalling port.
class SignallingBackend final : public LinkBackend {
 public:
  explicit SignallingBackend(int at) : port_(simPort_, at) { chip_.SetModel(ChipId::At89s52); }
  PortAccess& Port() override { return port_; }
  Cable& GetCable() override { return cable_; }
  Clock& GetClock() override { return clock_; }
  SimulatedChip* Chip() override { return &chip_; }
  void Flush() override {}
  bool OpenTrace(std::string&) override { return true; }
  std::string TraceError() override { return ""; }
  std::string StateSaveError() override { return ""; }
  void OnStateSaveFailure(std::function<void(const std::string&)>) override {}

 private:
  VirtualClock clock_;
  SimulatedChip chip_{clock_};
  SimulatedPort simPort_{chip_};
  SignalAt port_;
  LptLines lines_{port_};
  HostCable cable_{lines_, clock_};
};

struct Outcome {
  int exitCode;
  std::string output;
};

Outcome RunErasingWithSignalAt(int at) {
  char path[] = "/tmp/torvane-detect-XXXXXX";
  const int fd = mkstemp(path);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    std::signal(SIGINT, SIG_DFL);
    LaunchOptions options;
    std::string error;
    if (!ParseCommandLine({"--chip", "auto", "--yes", "erase"}, options, error)) _exit(99);
    SignallingBackend backend(at);
    CommandRun run(options, backend, Settings::kDefaults);
    const int code = run.Run(*HeadlessCommandNamed("erase"));
    std::fflush(nullptr);
    _exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  close(fd);
  unlink(path);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status), s.str()};
}

TEST(InterruptedDetection, EndsAtOnceAndSaysNothingWasWritten) {
  struct Case {
    const char* name;
    int at;  // the port access that brings the signal (0: as the port opens)
    const char* text;
  };
  const Case cases[] = {
      {"AsThePortOpens", 0, "Interrupted before the chip was touched."},
      {"InTheEnable", 40, "Interrupted: the chip was not changed and nothing was saved."},
      {"InTheSignatureRead", 400, "Interrupted: the chip was not changed and nothing was saved."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = RunErasingWithSignalAt(c.at);
    EXPECT_EQ(o.exitCode, 128 + SIGINT) << o.output;
    EXPECT_NE(o.output.find(c.text), std::string::npos) << o.output;
    EXPECT_EQ(o.output.find("erase procedure"), std::string::npos) << o.output;
    EXPECT_EQ(o.output.find("timing violation"), std::string::npos) << o.output;
  }
}

}  // namespace
}  // namespace torvane
