// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace torvane {

inline constexpr const char* kNoEndRecordText = "no end record: the file may be cut short";

// What the tolerant HEX reader passes over silently and a command that
// programs a chip must not: a line that is no record (a lost colon, text or
// NUL bytes between records), text after a record on its line, and a file
// that stops before its end record. Blank lines, and anything after the end
// record, are fine. A file without any record is left to the caller (it
// holds no data). Empty when the records are whole; otherwise the problem,
// naming the line.
std::string StrictHexProblem(std::span<const std::uint8_t> content);

}  // namespace torvane
