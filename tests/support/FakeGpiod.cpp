// SPDX-License-Identifier: GPL-2.0-or-later
// The libgpiod functions the GPIO cable calls, acting on FakeGpioBoard
// instead of the kernel. The declarations come from the real <gpiod.h>, so a
// signature that drifts from the library does not compile.
#include "tests/support/FakeGpiod.h"

#include <gpiod.h>

#include <cerrno>

struct gpiod_line {
  gpiod_chip* chip = nullptr;
  unsigned offset = 0;
  std::string holder;  // a driver or another program; empty when free
  bool held = false;
  std::string requestedBy;  // empty when not requested by us
  int request = 0;          // which request the line belongs to
  bool output = false;
  int value = 0;
};

struct gpiod_chip {
  std::string name;
  std::string label;
  std::vector<gpiod_line> lines;
  int requests = 0;
};

namespace torvane::testing {
namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

}  // namespace

FakeGpioBoard& FakeGpioBoard::Board() {
  static FakeGpioBoard board;
  return board;
}

void FakeGpioBoard::Reset() {
  Lock lock(mutex_);
  chips_.clear();
  openError_ = 0;
  unplugged_ = false;
  openChips_ = 0;
  sets_ = gets_ = 0;
  log_.clear();
  outputs_ = nullptr;
  input_ = nullptr;
  clock_ = nullptr;
  costNs_ = 0;
}

void FakeGpioBoard::AddChip(const std::string& name, unsigned lineCount, const std::string& label) {
  Lock lock(mutex_);
  auto chip = std::make_unique<gpiod_chip>();
  chip->name = name;
  chip->label = label;
  chip->lines.resize(lineCount);
  for (unsigned i = 0; i < lineCount; ++i) {
    chip->lines[i].chip = chip.get();
    chip->lines[i].offset = i;
  }
  chips_[name] = std::move(chip);
}

void FakeGpioBoard::FailOpen(int err) {
  Lock lock(mutex_);
  openError_ = err;
}

void FakeGpioBoard::HoldLine(const std::string& chip, unsigned offset,
                             const std::string& consumer) {
  Lock lock(mutex_);
  gpiod_line& line = chips_.at(chip)->lines.at(offset);
  line.held = true;
  line.holder = consumer;
}

void FakeGpioBoard::Unplug() {
  Lock lock(mutex_);
  unplugged_ = true;
}

void FakeGpioBoard::OnOutputs(std::function<void(const std::vector<int>&)> outputs) {
  Lock lock(mutex_);
  outputs_ = std::move(outputs);
}

void FakeGpioBoard::OnInput(std::function<int(unsigned)> input) {
  Lock lock(mutex_);
  input_ = std::move(input);
}

void FakeGpioBoard::SetCallCost(VirtualClock* clock, std::int64_t ns) {
  Lock lock(mutex_);
  clock_ = clock;
  costNs_ = ns;
}

int FakeGpioBoard::OpenChips() const {
  Lock lock(mutex_);
  return openChips_;
}

int FakeGpioBoard::RequestedLines() const {
  Lock lock(mutex_);
  int count = 0;
  for (const auto& [name, chip] : chips_)
    for (const gpiod_line& line : chip->lines) count += line.requestedBy.empty() ? 0 : 1;
  return count;
}

std::size_t FakeGpioBoard::SetCalls() const {
  Lock lock(mutex_);
  return sets_;
}

std::size_t FakeGpioBoard::GetCalls() const {
  Lock lock(mutex_);
  return gets_;
}

std::vector<std::string> FakeGpioBoard::Log() const {
  Lock lock(mutex_);
  return log_;
}

gpiod_chip* FakeGpioBoard::Find(const std::string& descr) {
  for (const auto& [name, chip] : chips_) {
    if (descr == name || descr == "/dev/" + name || (!chip->label.empty() && descr == chip->label))
      return chip.get();
    if (!descr.empty() && descr.find_first_not_of("0123456789") == std::string::npos &&
        name == "gpiochip" + descr)
      return chip.get();
  }
  return nullptr;
}

void FakeGpioBoard::Spend() {
  if (clock_ && costNs_ > 0) clock_->Advance(costNs_);
}

void FakeGpioBoard::OutputsChanged(gpiod_chip* chip) {
  if (!outputs_) return;
  levels_.assign(chip->lines.size(), 0);
  for (const gpiod_line& line : chip->lines)
    if (!line.requestedBy.empty() && line.output) levels_[line.offset] = line.value;
  outputs_(levels_);
}

int FakeGpioBoard::Input(unsigned offset) {
  return input_ ? input_(offset) : 0;
}

}  // namespace torvane::testing

using torvane::testing::FakeGpioBoard;
using Lock = std::lock_guard<std::recursive_mutex>;

namespace {

FakeGpioBoard& TheBoard() {
  return FakeGpioBoard::Board();
}

std::string Offsets(const gpiod_line_bulk* bulk) {
  std::string out;
  for (unsigned i = 0; i < bulk->num_lines; ++i) {
    // Appended in two steps: g++ 12 at -O3 sees an overlap that is not there
    // in "const char* + std::string&&" (-Wrestrict).
    if (i) out += ',';
    out += std::to_string(bulk->lines[i]->offset);
  }
  return out;
}

std::string Values(const int* values, unsigned count) {
  std::string out;
  for (unsigned i = 0; i < count; ++i) {
    if (i) out += ',';
    out += std::to_string(values ? values[i] : 0);
  }
  return out;
}

bool Busy(const gpiod_line* line) {
  return line->held || !line->requestedBy.empty();
}

}  // namespace

extern "C" {

gpiod_chip* gpiod_chip_open_lookup(const char* descr) {
  FakeGpioBoard& board = TheBoard();
  Lock lock(board.Mutex());
  if (board.OpenError() != 0) {
    errno = board.OpenError();
    return nullptr;
  }
  gpiod_chip* chip = board.Find(descr ? descr : "");
  if (!chip) {
    errno = ENOENT;
    return nullptr;
  }
  board.ChipOpened(1);
  board.Note("open " + chip->name);
  return chip;
}

void gpiod_chip_close(gpiod_chip* chip) {
  FakeGpioBoard& board = TheBoard();
  Lock lock(board.Mutex());
  // Closing gives back whatever is still requested, as the library does.
  for (gpiod_line& line : chip->lines) line.requestedBy.clear();
  board.ChipOpened(-1);
  board.Note("close " + chip->name);
}

const char* gpiod_chip_name(gpiod_chip* chip) {
  return chip->name.c_str();
}

unsigned int gpiod_chip_num_lines(gpiod_chip* chip) {
  return static_cast<unsigned>(chip->lines.size());
}

int gpiod_chip_get_lines(gpiod_chip* chip, unsigned int* offsets, unsigned int num_offsets,
                         gpiod_line_bulk* bulk) {
  Lock lock(TheBoard().Mutex());
  gpiod_line_bulk_init(bulk);
  for (unsigned i = 0; i < num_offsets; ++i) {
    if (offsets[i] >= chip->lines.size()) {
      errno = EINVAL;
      return -1;
    }
    gpiod_line_bulk_add(bulk, &chip->lines[offsets[i]]);
  }
  return 0;
}

int gpiod_line_request_bulk_output(gpiod_line_bulk* bulk, const char* consumer,
                                   const int* default_vals) {
  FakeGpioBoard& board = TheBoard();
  Lock lock(board.Mutex());
  for (unsigned i = 0; i < bulk->num_lines; ++i) {
    if (Busy(bulk->lines[i])) {
      errno = EBUSY;
      return -1;
    }
  }
  gpiod_chip* chip = bulk->lines[0]->chip;
  const int request = ++chip->requests;
  for (unsigned i = 0; i < bulk->num_lines; ++i) {
    gpiod_line* line = bulk->lines[i];
    line->requestedBy = consumer;
    line->request = request;
    line->output = true;
    line->value = default_vals ? default_vals[i] : 0;
  }
  board.Note("request output " + Offsets(bulk) + " = " + Values(default_vals, bulk->num_lines) +
             " by " + consumer);
  board.OutputsChanged(chip);
  return 0;
}

int gpiod_line_request_input(gpiod_line* line, const char* consumer) {
  FakeGpioBoard& board = TheBoard();
  Lock lock(board.Mutex());
  if (Busy(line)) {
    errno = EBUSY;
    return -1;
  }
  line->requestedBy = consumer;
  line->request = ++line->chip->requests;
  line->output = false;
  board.Note("request input " + std::to_string(line->offset) + " by " + consumer);
  return 0;
}

int gpiod_line_set_value_bulk(gpiod_line_bulk* bulk, const int* values) {
  FakeGpioBoard& board = TheBoard();
  Lock lock(board.Mutex());
  board.CountSet();
  board.Spend();
  if (board.Unplugged()) {
    errno = ENODEV;
    return -1;
  }
  // The lines must be outputs requested together, or the library's
  // behaviour is undefined.
  for (unsigned i = 0; i < bulk->num_lines; ++i) {
    const gpiod_line* line = bulk->lines[i];
    if (line->requestedBy.empty() || !line->output || line->request != bulk->lines[0]->request) {
      errno = EPERM;
      return -1;
    }
  }
  for (unsigned i = 0; i < bulk->num_lines; ++i) bulk->lines[i]->value = values ? values[i] : 0;
  board.OutputsChanged(bulk->lines[0]->chip);
  return 0;
}

int gpiod_line_get_value(gpiod_line* line) {
  FakeGpioBoard& board = TheBoard();
  Lock lock(board.Mutex());
  board.CountGet();
  board.Spend();
  if (board.Unplugged()) {
    errno = ENODEV;
    return -1;
  }
  if (line->requestedBy.empty()) {
    errno = EPERM;
    return -1;
  }
  return line->output ? line->value : (board.Input(line->offset) ? 1 : 0);
}

void gpiod_line_release_bulk(gpiod_line_bulk* bulk) {
  FakeGpioBoard& board = TheBoard();
  Lock lock(board.Mutex());
  for (unsigned i = 0; i < bulk->num_lines; ++i) bulk->lines[i]->requestedBy.clear();
  board.Note("release " + Offsets(bulk));
}

void gpiod_line_release(gpiod_line* line) {
  FakeGpioBoard& board = TheBoard();
  Lock lock(board.Mutex());
  line->requestedBy.clear();
  board.Note("release " + std::to_string(line->offset));
}

int gpiod_line_update(gpiod_line*) {
  return 0;
}

bool gpiod_line_is_used(gpiod_line* line) {
  Lock lock(TheBoard().Mutex());
  return Busy(line);
}

const char* gpiod_line_consumer(gpiod_line* line) {
  Lock lock(TheBoard().Mutex());
  if (line->held) return line->holder.empty() ? nullptr : line->holder.c_str();
  return line->requestedBy.empty() ? nullptr : line->requestedBy.c_str();
}

}  // extern "C"
