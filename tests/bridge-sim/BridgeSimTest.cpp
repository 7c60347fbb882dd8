// End to end: the host's bridge cable, over a pseudo-terminal, to the real
// firmware image running in the AVR simulator with the simulated chip on its
// pins.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "clock/VirtualClock.h"
#include "port/bridge/OpenBridge.h"
#include "sim/SimulatedChip.h"
#include "tests/support/CableJob.h"

namespace torvane::testing {
namespace {

// torvane-bridge-sim as a child process: its first line is the port.
class BridgeSim {
 public:
  explicit BridgeSim(std::vector<std::string> args) {
    char dir[] = "/tmp/torvane-bridge-sim-XXXXXX";
    folder_ = mkdtemp(dir);
    errors_ = folder_ + "/stderr";
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      const int err = open(errors_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(err, STDERR_FILENO);
      close(out[0]);
      std::vector<char*> argv{const_cast<char*>(TORVANE_BRIDGE_SIM)};
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(TORVANE_BRIDGE_SIM, argv.data());
      _exit(127);
    }
    close(out[1]);
    // The first line, within 10 s.
    pollfd p{out[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, 10000) == 1 && read(out[0], &c, 1) == 1 && c != '\n') port_ += c;
    close(out[0]);
  }
  ~BridgeSim() {
    Stop();
    std::remove(errors_.c_str());
    rmdir(folder_.c_str());
  }

  const std::string& Port() const { return port_; }
  const std::string& Folder() const { return folder_; }
  // Stops it and returns what it wrote on stderr.
  std::string Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    std::ifstream in(errors_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  pid_t pid_ = -1;
  std::string folder_, errors_, port_;
};

const std::vector<std::uint8_t> kValues = {0x3C, 0x81, 0x00, 0xFF, 0x5A};

TEST(BridgeSimTest, WritesAndReadsBackThroughTheRealFirmware) {
  for (const bool fast : {false, true}) {
    BridgeSim sim({"--simulate=" + std::string("/tmp/torvane-bridge-sim-state-") +
                   std::to_string(getpid()) + (fast ? "-fast" : "-normal")});
    ASSERT_FALSE(sim.Port().empty()) << sim.Stop();
    const std::string state =
        "/tmp/torvane-bridge-sim-state-" + std::to_string(getpid()) + (fast ? "-fast" : "-normal");
    BridgeInfo info;
    std::string error;
    auto cable = OpenBridgeCable(sim.Port(), info, error);
    ASSERT_NE(cable, nullptr) << error << "\n" << sim.Stop();
    EXPECT_EQ(info.firmwareVersion, "1.0.0");
    std::string jobError;
    EXPECT_EQ(WriteAndReadBack(*cable, fast, 12'000'000, 0x300, kValues, jobError), kValues)
        << (fast ? "fast: " : "normal: ") << jobError;
    cable.reset();
    const std::string report = sim.Stop();
    EXPECT_NE(report.find(" 0 timing violations"), std::string::npos) << report;
    // The chip itself holds the bytes.
    VirtualClock clock;
    SimulatedChip chip(clock);
    ASSERT_TRUE(chip.LoadState(state, error)) << error;
    for (std::size_t i = 0; i < kValues.size(); ++i)
      EXPECT_EQ(chip.Code(0x300 + static_cast<unsigned>(i)), kValues[i]);
    std::remove(state.c_str());
  }
}

}  // namespace
}  // namespace torvane::testing
