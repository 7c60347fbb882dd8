// SPDX-License-Identifier: GPL-2.0-or-later
#include "hexview/HexViewDescription.h"

namespace torvane {

std::string DescribeRowsShown(const HexViewModel& model) {
  std::string text;
  HexViewModel::Row first = model.RowAt(0);
  HexViewModel::Row last = first;
  const auto addRun = [&] {
    if (!text.empty()) text += ", ";
    text += first.address + " to " + last.address + (first.data ? " data" : " code");
  };
  for (unsigned r = 1; r < HexViewModel::kRowsShown; ++r) {
    HexViewModel::Row row = model.RowAt(r);
    if (row.data != first.data) {
      addRun();
      first = row;
    }
    last = std::move(row);
  }
  addRun();
  return text;
}

}  // namespace torvane
