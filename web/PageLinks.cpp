// SPDX-License-Identifier: GPL-2.0-or-later
// The two ways the page reaches a chip.
#include <sys/stat.h>

#include "chip/HostCable.h"
#include "port/bridge/OpenBridge.h"
#include "port/lpt/LptLines.h"
#include "sim/SimulatedChip.h"
#include "web/PageClocks.h"
#include "web/PageSession.h"
#include "web/WebSerialPorts.h"

namespace torvane {
namespace {

// The simulated chip on its simulated parallel-port cable, as
// --simulate --sim-time runs it, its state kept in kSimStatePath.
class SimulatedLink final : public PageLink {
 public:
  SimulatedLink() : chip_(clock_), port_(chip_), lines_(port_), cable_(lines_, clock_) {}

  bool Load(std::string& error) {
    mkdir("/torvane", 0700);
    if (!chip_.LoadState(kSimStatePath, error)) return false;
    port_.KeepStateIn(kSimStatePath);
    return true;
  }
  Cable& GetCable() override { return cable_; }
  Clock& GetClock() override { return clock_; }
  bool IsBridge() const override { return false; }
  void PutChip(const ChipModel& chip) override {
    if (&chip_.Model() != &chip) chip_.SetModel(chip);
  }
  std::string AfterJob() override {
    std::string error;
    if (!port_.SaveChangedState(error)) return error;
    if (chip_.ViolationCount() == 0) return "";
    const std::string text = "the simulated chip saw " + std::to_string(chip_.ViolationCount()) +
                             " timing violation(s); the first: " + chip_.Violations().front().what;
    chip_.ClearViolations();
    return text;
  }

 private:
  YieldingVirtualClock clock_;
  SimulatedChip chip_;
  SimulatedPort port_;
  LptLines lines_;
  HostCable cable_;
};

// The Arduino bridge on the port the user chose, on the page's real clock.
class BridgeOverWebSerial final : public PageLink {
 public:
  explicit BridgeOverWebSerial(std::unique_ptr<BridgeCable> cable) : cable_(std::move(cable)) {}
  Cable& GetCable() override { return *cable_; }
  Clock& GetClock() override { return clock_; }
  bool IsBridge() const override { return true; }

 private:
  PageClock clock_;
  std::unique_ptr<BridgeCable> cable_;
};

}  // namespace

std::unique_ptr<PageLink> MakeSimulatedLink(std::string& error) {
  auto link = std::make_unique<SimulatedLink>();
  if (!link->Load(error)) return nullptr;
  return link;
}

std::unique_ptr<PageLink> MakeBridgeLink(std::string& description, std::string& error,
                                         const std::atomic<bool>* stop) {
  WebSerialPorts ports;
  const std::string path = ChosenWebSerialPath();
  BridgeInfo info;
  auto cable = OpenBridgeCable(ports, path, info, error, 3000, stop);
  if (!cable) return nullptr;
  description = BridgeStatusText(info);
  return std::make_unique<BridgeOverWebSerial>(std::move(cable));
}

}  // namespace torvane
