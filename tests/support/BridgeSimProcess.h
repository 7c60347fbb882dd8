// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace torvane::testing {

// torvane-bridge-sim (at program) as a child process in a folder of its own:
// its first line is the pseudo-terminal the bridge is on.
class BridgeSimProcess {
 public:
  BridgeSimProcess(const char* program, std::vector<std::string> args) {
    char dir[] = "/tmp/torvane-bridge-sim-XXXXXX";
    if (!mkdtemp(dir)) return;
    folder_ = dir;
    const std::string errors = folder_ + "/sim.err";
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // The chip's state lands in the folder when args name a relative one.
      if (chdir(folder_.c_str()) != 0) _exit(127);
      dup2(out[1], STDOUT_FILENO);
      const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(err, STDERR_FILENO);
      close(out[0]);
      std::vector<char*> argv{const_cast<char*>(program)};
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(program, argv.data());
      _exit(127);
    }
    close(out[1]);
    pollfd p{out[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, 10000) == 1 && read(out[0], &c, 1) == 1 && c != '\n') port_ += c;
    close(out[0]);
  }
  ~BridgeSimProcess() {
    Stop();
    std::system(("rm -rf '" + folder_ + "'").c_str());
  }
  BridgeSimProcess(const BridgeSimProcess&) = delete;
  BridgeSimProcess& operator=(const BridgeSimProcess&) = delete;

  const std::string& Port() const { return port_; }
  const std::string& Folder() const { return folder_; }
  pid_t Pid() const { return pid_; }

  // Pulls the plug: the simulator ends at once, its terminal goes away.
  void Kill() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  // Stops it (as Ctrl+C would) and returns what it wrote on stderr.
  std::string Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    std::ifstream in(folder_ + "/sim.err");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  pid_t pid_ = -1;
  std::string folder_, port_;
};

}  // namespace torvane::testing
