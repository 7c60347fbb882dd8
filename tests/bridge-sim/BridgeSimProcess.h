// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace torvane::testing {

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
  // Pulls the plug: the simulator ends at once, its terminal goes away.
  void Kill() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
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

struct Event {
  std::int64_t tick;
  bool write;
  unsigned value;  // the lines (MOSI 1, RST 2, SCK 4) or the MISO level
};

// The pin log of torvane-bridge-sim --sim-pins: ticks are the board's cycles.
inline std::vector<Event> PinEvents(const std::string& path) {
  std::vector<Event> events;
  std::ifstream in(path);
  long long cycle;
  char kind;
  unsigned value;
  while (in >> cycle >> kind >> value) events.push_back({cycle, kind == 'W', value});
  return events;
}

}  // namespace torvane::testing
