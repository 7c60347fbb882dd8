// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/GangRun.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "cli/HeadlessRun.h"
#include "core/VisibleText.h"
#include "port/bridge/BridgeBoardPorts.h"

namespace torvane {
namespace {

constexpr const char* kBridgeOption = "--bridge";

// The boards' processes, for the signal handler: a signal sent to this
// process alone (kill, a service manager) goes on to each of them. One from
// the terminal reached them already, as members of its process group.
constexpr std::size_t kMaxBoards = 64;
std::atomic<pid_t> boardPids[kMaxBoards];

void PassOn(int signal, siginfo_t* info, void*) {
  if (info != nullptr && info->si_code == SI_KERNEL) return;
  for (std::atomic<pid_t>& pid : boardPids)
    if (const pid_t p = pid.load(); p > 0) kill(p, signal);
}

struct Board {
  std::string name;
  pid_t pid = -1;
  int out = -1;  // the read end of its output
  std::string pending;
  std::string last;
  int code = -1;
};

class GangDisplay {
 public:
  explicit GangDisplay(std::vector<Board>& boards)
      : boards_(boards), terminal_(isatty(STDERR_FILENO) != 0) {
    winsize size{};
    if (terminal_ && ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0) columns_ = size.ws_col;
  }

  void Start() {
    if (!terminal_) return;
    for (const Board& b : boards_) std::fprintf(stderr, "%s:\n", VisibleText(b.name).c_str());
    std::fflush(stderr);
  }
  void Told(Board& board, const std::string& line) {
    // The failure of one chip of a run that goes on calls the person back.
    const bool failedChip =
        line.size() > 1 && line[0] == '#' && line.find(" failed, ") != line.npos;
    if (!terminal_) {
      std::fprintf(stderr, "%s: %s\n", VisibleText(board.name).c_str(), VisibleText(line).c_str());
      std::fflush(stderr);
      return;
    }
    board.last = line;
    Redraw(failedChip);
  }
  void Ended(Board& board) {
    if (terminal_) Redraw(board.code != kExitDone);
  }

 private:
  // A board's line is cut to the terminal's width: one that wrapped would
  // throw the next drawing a line off.
  std::string Fitted(std::string line) const {
    if (columns_ == 0) return line;
    std::size_t shown = 0;
    for (std::size_t at = 0; at < line.size(); ++at) {
      // Only a character's first byte takes a column.
      if ((static_cast<unsigned char>(line[at]) & 0xC0) == 0x80) continue;
      if (++shown == columns_) return line.substr(0, at);
    }
    return line;
  }
  void Redraw(bool bell) {
    std::string text = "\x1b[" + std::to_string(boards_.size()) + "A";
    for (const Board& b : boards_)
      text += "\r\x1b[K" + Fitted(VisibleText(b.name) + ": " + VisibleText(b.last)) + "\n";
    if (bell) text += "\a";
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
  }

  std::vector<Board>& boards_;
  const bool terminal_;
  std::size_t columns_ = 0;  // the terminal's width, 0 when unknown
};

bool StartBoard(const std::string& program, const std::vector<std::string>& args, Board& board) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return false;
  std::vector<std::string> own = BoardArgs(args, board.name);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (std::string& a : own) argv.push_back(a.data());
  argv.push_back(nullptr);
  board.pid = fork();
  if (board.pid < 0) {
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    return false;
  }
  if (board.pid == 0) {
    dup2(pipeEnds[1], STDOUT_FILENO);
    dup2(pipeEnds[1], STDERR_FILENO);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    execv(program.c_str(), argv.data());
    std::fprintf(stderr, "cannot run %s: %s\n", program.c_str(), std::strerror(errno));
    _exit(kExitUsage);
  }
  close(pipeEnds[1]);
  board.out = pipeEnds[0];
  return true;
}

// The board's output so far, line by line; false at its end.
bool ReadBoard(Board& board, GangDisplay& display) {
  char buffer[4096];
  const ssize_t n = read(board.out, buffer, sizeof buffer);
  if (n < 0 && errno == EINTR) return true;
  if (n <= 0) {
    if (!board.pending.empty()) display.Told(board, board.pending);
    board.pending.clear();
    return false;
  }
  board.pending.append(buffer, static_cast<std::size_t>(n));
  for (std::size_t end; (end = board.pending.find('\n')) != std::string::npos;) {
    display.Told(board, board.pending.substr(0, end));
    board.pending.erase(0, end + 1);
  }
  return true;
}

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return kExitUsage;
}

}  // namespace

std::vector<std::string> GangBoards(const LaunchOptions& options, SerialSystem& system,
                                    std::string& error) {
  const std::vector<std::string>& named = options.bridges.list;
  if (named.size() != 1 || named.front() != kBridgeAll) return named;
  std::vector<std::string> boards;
  for (const SerialPortInfo& port : SortBridgeBoardPorts(system.List()).boards)
    boards.push_back(port.path);
  if (boards.empty())
    error =
        "--bridge all: no bridge board was found (an Arduino Uno or Nano by its USB IDs); plug "
        "them in, or name each board's port with --bridge.";
  if (boards.size() > kMaxBoards) {
    error = "--bridge all: " + std::to_string(boards.size()) + " boards were found; at most " +
            std::to_string(kMaxBoards) + " run at once.";
    boards.clear();
  }
  return boards;
}

std::vector<std::string> BoardArgs(const std::vector<std::string>& args, const std::string& board) {
  std::vector<std::string> own;
  const std::string joined = std::string(kBridgeOption) + "=";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == kBridgeOption) {
      ++i;
      continue;
    }
    if (args[i].rfind(joined, 0) == 0) continue;
    own.push_back(args[i]);
  }
  own.push_back(kBridgeOption);
  own.push_back(board);
  return own;
}

int RunGang(const std::string& program, const std::vector<std::string>& args,
            const std::vector<std::string>& names) {
  if (names.size() > kMaxBoards) {
    std::fprintf(stderr, "torvane: at most %zu boards run at once.\n", kMaxBoards);
    return kExitUsage;
  }
  std::vector<Board> boards(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) boards[i].name = names[i];
  struct sigaction action {
  }, ignore{};
  action.sa_sigaction = PassOn;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction previous[3], previousPipe;
  constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &action, &previous[i]);
  sigaction(SIGPIPE, &ignore, &previousPipe);

  GangDisplay display(boards);
  display.Start();
  for (std::size_t i = 0; i < boards.size(); ++i) {
    if (!StartBoard(program, args, boards[i])) {
      boards[i].code = kExitUsage;
      display.Told(boards[i], "Error: cannot start the run on this board.");
      continue;
    }
    boardPids[i] = boards[i].pid;
  }
  std::vector<pollfd> waits;
  for (;;) {
    waits.clear();
    for (const Board& b : boards)
      if (b.out >= 0) waits.push_back({b.out, POLLIN, 0});
    if (waits.empty()) break;
    if (poll(waits.data(), waits.size(), -1) < 0 && errno != EINTR) break;
    for (const pollfd& w : waits) {
      if (w.revents == 0) continue;
      for (Board& b : boards) {
        if (b.out != w.fd || ReadBoard(b, display)) continue;
        close(b.out);
        b.out = -1;
      }
    }
  }
  for (std::size_t i = 0; i < boards.size(); ++i) {
    Board& b = boards[i];
    if (b.pid <= 0) continue;
    int status = 0;
    while (waitpid(b.pid, &status, 0) < 0 && errno == EINTR) {
    }
    boardPids[i] = -1;
    b.code = ExitCodeOf(status);
    display.Ended(b);
  }
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &previous[i], nullptr);
  sigaction(SIGPIPE, &previousPipe, nullptr);

  // A usage, port or file error on any board outweighs a chip that failed,
  // which outweighs a run stopped by a signal.
  bool usage = false, failed = false;
  int other = kExitDone;
  for (const Board& b : boards) {
    if (b.code == kExitUsage)
      usage = true;
    else if (b.code == kExitChipFailed)
      failed = true;
    else if (b.code != kExitDone)
      other = b.code;
  }
  return usage ? kExitUsage : failed ? kExitChipFailed : other;
}

}  // namespace torvane
