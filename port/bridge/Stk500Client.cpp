// SPDX-License-Identifier: GPL-2.0-or-later
#include "port/bridge/Stk500Client.h"

#include <chrono>

namespace torvane {
namespace {

using SteadyClock = std::chrono::steady_clock;

int MsSince(SteadyClock::time_point start) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count());
}

}  // namespace

Stk500Client::Answer Stk500Client::Exchange(std::span<const std::uint8_t> request,
                                            std::span<std::uint8_t> reply, int waitMs) {
  if (!line_.Write(request, lineError_)) return Answer::LineLost;
  return Receive(reply, waitMs);
}

Stk500Client::Answer Stk500Client::Receive(std::span<std::uint8_t> reply, int waitMs) {
  // INSYNC, the reply's bytes, OK: read until all have come or the time is up.
  std::vector<std::uint8_t> answer;
  const std::size_t wanted = reply.size() + 2;
  const auto start = SteadyClock::now();
  std::uint8_t buffer[300];
  while (answer.size() < wanted) {
    const int left = waitMs - MsSince(start);
    if (left <= 0) break;
    const int n =
        line_.Read({buffer, std::min(sizeof buffer, wanted - answer.size())}, left, lineError_);
    if (n < 0) return Answer::LineLost;
    // A stream that answers empty at once still counts its whole slice.
    if (n == 0 && MsSince(start) < 1) break;
    answer.insert(answer.end(), buffer, buffer + n);
    if (!answer.empty() && answer.front() != stk500::kInSync) return Answer::Silent;
  }
  if (answer.empty() || answer.front() != stk500::kInSync) return Answer::Silent;
  if (answer.size() < wanted || answer.back() != stk500::kOk) return Answer::Refused;
  std::copy(answer.begin() + 1, answer.end() - 1, reply.begin());
  return Answer::Ok;
}

void Stk500Client::Drain(int quietMs) {
  std::uint8_t buffer[256];
  std::string ignored;
  // (A serial port's read takes 0 for no limit: 1 ms is the shortest wait.)
  while (line_.Read(buffer, quietMs, ignored) > 0) {
  }
}

Stk500Client::Answer Stk500Client::Sync(int tries, int waitMs) {
  const std::uint8_t request[] = {stk500::kGetSync, stk500::kCrcEop};
  Answer answer = Answer::Silent;
  for (int i = 0; i < tries; ++i) {
    // Bytes from before the reset, or an answer to an earlier try that came
    // too late, would put the next answer out of step.
    Drain();
    answer = Exchange(request, {}, waitMs);
    if (answer == Answer::Ok || answer == Answer::LineLost) break;
  }
  // The answer taken may be a late one to an earlier try, whose own answer
  // is still on its way and would be read as the next request's: once the
  // line has been quiet for a whole wait, one more sync must answer alone.
  for (int i = 0; answer == Answer::Ok && i < tries; ++i) {
    Drain(waitMs);
    answer = Exchange(request, {}, waitMs);
    if (answer != Answer::Ok) break;
    std::uint8_t extra[1];
    std::string ignored;
    if (line_.Read(extra, 1, ignored) <= 0) return Answer::Ok;
  }
  if (answer == Answer::Ok) answer = Answer::Silent;
  return answer;
}

Stk500Client::Answer Stk500Client::ReadParameter(std::uint8_t parameter, std::uint8_t& value) {
  const std::uint8_t request[] = {stk500::kGetParameter, parameter, stk500::kCrcEop};
  std::uint8_t reply[1] = {};
  const Answer answer = Exchange(request, reply, answerMs_);
  value = reply[0];
  return answer;
}

Stk500Client::Answer Stk500Client::SetDevice() {
  // The device code, revision, programming type, parallel mode, polling,
  // self-timed, lock and fuse bytes, the poll values, then the page, EEPROM
  // and flash sizes (big-endian). The bootloaders take it and use none of it.
  const std::uint8_t request[] = {stk500::kSetDevice,
                                  0x86,
                                  0x00,
                                  0x00,
                                  0x01,
                                  0x01,
                                  0x01,
                                  0x01,
                                  0x03,
                                  0xFF,
                                  0xFF,
                                  0xFF,
                                  0xFF,
                                  0x00,
                                  0x80,
                                  0x04,
                                  0x00,
                                  0x00,
                                  0x00,
                                  0x80,
                                  0x00,
                                  stk500::kCrcEop};
  return Exchange(request, {}, answerMs_);
}

Stk500Client::Answer Stk500Client::EnterProgramming() {
  const std::uint8_t request[] = {stk500::kEnterProgMode, stk500::kCrcEop};
  return Exchange(request, {}, answerMs_);
}

Stk500Client::Answer Stk500Client::LeaveProgramming() {
  const std::uint8_t request[] = {stk500::kLeaveProgMode, stk500::kCrcEop};
  return Exchange(request, {}, answerMs_);
}

Stk500Client::Answer Stk500Client::ReadSignature(std::uint8_t (&signature)[3]) {
  const std::uint8_t request[] = {stk500::kReadSign, stk500::kCrcEop};
  return Exchange(request, signature, answerMs_);
}

std::vector<std::uint8_t> Stk500Client::LoadAddressRequest(std::uint32_t byteAddress) {
  const std::uint32_t word = byteAddress / 2;
  return {stk500::kLoadAddress, static_cast<std::uint8_t>(word & 0xFF),
          static_cast<std::uint8_t>(word >> 8), stk500::kCrcEop};
}

Stk500Client::Answer Stk500Client::ProgramPage(std::uint32_t byteAddress,
                                               std::span<const std::uint8_t> page) {
  std::vector<std::uint8_t> requests = LoadAddressRequest(byteAddress);
  requests.insert(requests.end(), {stk500::kProgPage, static_cast<std::uint8_t>(page.size() >> 8),
                                   static_cast<std::uint8_t>(page.size() & 0xFF), stk500::kFlash});
  requests.insert(requests.end(), page.begin(), page.end());
  requests.push_back(stk500::kCrcEop);
  if (!line_.Write(requests, lineError_)) return Answer::LineLost;
  const Answer address = Receive({}, answerMs_);
  return address == Answer::Ok ? Receive({}, answerMs_) : address;
}

Stk500Client::Answer Stk500Client::ReadPage(std::uint32_t byteAddress, std::size_t length,
                                            std::vector<std::uint8_t>& page) {
  std::vector<std::uint8_t> requests = LoadAddressRequest(byteAddress);
  requests.insert(requests.end(),
                  {stk500::kReadPage, static_cast<std::uint8_t>(length >> 8),
                   static_cast<std::uint8_t>(length & 0xFF), stk500::kFlash, stk500::kCrcEop});
  page.assign(length, 0);
  if (!line_.Write(requests, lineError_)) return Answer::LineLost;
  const Answer address = Receive({}, answerMs_);
  return address == Answer::Ok ? Receive(page, answerMs_) : address;
}

}  // namespace torvane
