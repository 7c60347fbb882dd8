// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/LinkBackend.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "app/CableSwitch.h"
#include "app/CableTable.h"
#include "chip/HostCable.h"
#include "clock/MonotonicClock.h"
#include "clock/VirtualClock.h"
#include "port/TracingPort.h"
#include "port/lpt/LptLines.h"
#include "sim/SimSocket.h"

namespace torvane {
namespace {

class Backend final : public LinkBackend {
 public:
  PortAccess& Port() override { return tracing_ ? *tracing_ : *port_; }
  Clock& GetClock() override { return *clock_; }
  SimulatedChip* Chip() override { return chip_.get(); }
  Cable& GetCable() override { return switch_ ? static_cast<Cable&>(*switch_) : *cable_; }
  void Flush() override {
    if (tracing_) tracing_->Finish();
    if (simPort_) {
      std::string error;
      const bool saved = simPort_->SaveChangedState(error);
      std::lock_guard lock(mutex_);
      stateError_ = saved ? "" : error;
    }
  }
  bool OpenTrace(std::string& error) override {
    if (!tracing_ || traceOpen_) return true;
    auto file = TraceFile::Open(tracePath_, error);
    if (!file) {
      error = "cannot write the trace: " + error + ".";
      return false;
    }
    tracing_->WriteTo(std::move(file));
    traceOpen_ = true;
    return true;
  }
  std::string TraceError() override {
    if (!tracing_) return "";
    const std::string error = tracing_->Error();
    return error.empty() ? "" : "the trace " + tracePath_ + " is cut short: " + error + ".";
  }
  std::string StateSaveError() override {
    std::lock_guard lock(mutex_);
    return stateError_;
  }
  void OnStateSaveFailure(std::function<void(const std::string&)> report) override {
    if (simPort_) simPort_->OnSaveFailure(std::move(report));
  }

  std::unique_ptr<Clock> clock_;
  std::unique_ptr<SimulatedChip> chip_;
  std::unique_ptr<SimSocket> socket_;
  std::unique_ptr<PortAccess> port_;
  std::unique_ptr<TracingPort> tracing_;
  std::string tracePath_;
  bool traceOpen_ = false;
  SimulatedPort* simPort_ = nullptr;
  std::mutex mutex_;
  std::string stateError_;
  std::unique_ptr<LptLines> lines_;
  std::unique_ptr<HostCable> cable_;
  std::unique_ptr<CableSwitch> switch_;
};

// mkdir -p for the folder of path.
void MakeFolderOf(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1))
    mkdir(path.substr(0, slash).c_str(), 0700);
}

}  // namespace

std::string DefaultSimStatePath() {
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state)
    return std::string(state) + "/torvane/chip.bin";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.local/state/torvane/chip.bin";
}

std::unique_ptr<LinkBackend> MakeLinkBackend(const LaunchOptions& options, std::string& error) {
  auto backend = std::make_unique<Backend>();
  if (options.simulate && options.simTime)
    backend->clock_ = std::make_unique<VirtualClock>();
  else
    backend->clock_ = std::make_unique<MonotonicClock>();

  if (options.simulate) {
    backend->chip_ = std::make_unique<SimulatedChip>(*backend->clock_);
    backend->chip_->SetFaults(options.simFaults);
    backend->chip_->SetBoard(options.simBoard);
    backend->chip_->SetModel(options.simChip);
    // Absolute now: the file dialogs move the current folder later.
    const std::string statePath = std::filesystem::absolute(
        options.simState.empty() ? DefaultSimStatePath() : options.simState);
    // Only the default's folders are ours to make; a folder named on the
    // command line that is missing is refused, as for any other output.
    if (options.simState.empty()) {
      MakeFolderOf(statePath);
    } else if (const std::string folder = std::filesystem::path(statePath).parent_path();
               !std::filesystem::is_directory(folder)) {
      error = "the folder " + folder + " of the simulated chip's state " + options.simState +
              " does not exist; create it or give another --simulate=FILE";
      return nullptr;
    }
    if (!backend->chip_->LoadState(statePath, error)) return nullptr;
    auto port = std::make_unique<SimulatedPort>(*backend->chip_);
    port->KeepStateIn(statePath);
    if (!options.simSocket.empty()) {
      backend->socket_ = std::make_unique<SimSocket>(options.simSocket);
      port->PutInSocket(backend->socket_.get());
    }
    backend->simPort_ = port.get();
    backend->port_ = std::move(port);
  } else {
    backend->port_ = CableFor(options.access).openPort(options);
  }

  if (options.traceFile) {
    backend->tracePath_ = *options.traceFile;
    backend->tracing_ = std::make_unique<TracingPort>(*backend->port_, *backend->clock_);
    if (options.command.empty() && !backend->OpenTrace(error)) return nullptr;
  }
  backend->lines_ = std::make_unique<LptLines>(backend->Port());
  backend->cable_ = std::make_unique<HostCable>(*backend->lines_, *backend->clock_);
  // The simulated chip takes the place of any cable; elsewhere the cable
  // that runs its own frames stands beside the parallel-port cable, for the
  // operations that ask for it.
  if (!options.simulate) {
    TraceLines trace;
    if (TracingPort* tracing = backend->tracing_.get())
      trace = [tracing](std::string_view line) { tracing->AppendLine(line); };
    CableSwitch::BridgeOpener openBridge;
    if (const CableRow* own = OwnFramesCable())
      openBridge = [open = own->openOwn, options, trace](
                       const std::atomic<bool>* stop, std::string& error, std::string& description,
                       BridgeMiss& miss) {
        return open(options, trace, stop, error, description, miss);
      };
    backend->switch_ = std::make_unique<CableSwitch>(*backend->cable_, std::move(openBridge));
  }
  return backend;
}

}  // namespace torvane
