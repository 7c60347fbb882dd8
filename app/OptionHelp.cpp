// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/OptionHelp.h"

#include <cstddef>
#include <string_view>

namespace torvane {
namespace {

constexpr std::size_t kIndent = 2;
constexpr std::size_t kCommandTextColumn = 17;
constexpr std::size_t kOptionTextColumn = 27;
// A tag that reaches the text column keeps its text on its line this far away.
constexpr std::size_t kGapAfterWideTag = 3;

// TAG and its TEXT: the first line beside the tag from COLUMN (below it when
// TEXT starts with a line break), the others under it.
std::string Entry(const std::string& tag, std::string_view text, std::size_t column) {
  std::string out(kIndent, ' ');
  out += tag;
  const bool below = !text.empty() && text.front() == '\n';
  if (below) text.remove_prefix(1);
  bool first = true;
  while (true) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (first && !below) {
      out += out.size() + 2 <= column ? std::string(column - out.size(), ' ')
                                      : std::string(kGapAfterWideTag, ' ');
    } else {
      out += '\n';
      out.append(column, ' ');
    }
    out += line;
    first = false;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out + '\n';
}

// Appends rather than adds strings: g++ 12 at -O3 warns falsely (-Wrestrict)
// about "literal" + std::string.
std::string Tag(const OptionRow& row) {
  std::string tag(row.name);
  if (!row.negation.empty()) tag.append(", ").append(row.negation);
  if (row.value == OptionValue::Required) tag.append(" ").append(row.syntax);
  if (row.value == OptionValue::Optional) tag.append("[=").append(row.syntax).append("]");
  return tag;
}

}  // namespace

std::string CommandHelp(std::span<const CommandRow> commands) {
  std::string out;
  for (const CommandRow& row : commands) {
    std::string tag(row.name);
    if (row.takesFile) tag.append(" FILE");
    out += Entry(tag, row.help, kCommandTextColumn);
  }
  return out;
}

std::string OptionHelp(std::span<const OptionRow> options) {
  std::string out;
  std::string untold;  // the tags of rows without a text, gathered on one line
  for (const OptionRow& row : options) {
    if (row.help.empty()) {
      untold.append(untold.empty() ? std::string(kIndent, ' ') : ", ").append(Tag(row));
      continue;
    }
    if (!untold.empty()) out += untold + '\n';
    untold.clear();
    out += Entry(Tag(row), row.help, kOptionTextColumn);
  }
  if (!untold.empty()) out += untold + '\n';
  return out;
}

}  // namespace torvane
