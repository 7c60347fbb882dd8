// SPDX-License-Identifier: GPL-2.0-or-later
// Prints the option table for the shell checks of --help, the bash
// completion and the manual page, one spelling or command a line, the
// fields separated by tabs:
//   option|negation|alias  SPELLING  none|required|optional  both|command-line
//                          nothing|words|files|gpio-chips  WORDS
//   command  NAME  file|-
// With the argument "chips", the chip table instead, one chip a line:
//   chip  PART  CODE  DATA  LIMITED-CODE|-  LIMITED-DATA|-  PERIODS-PER-PHASE  INDEX
// INDEX is the value bits 5-7 of byte 6 of "8252.ini" hold for the chip.
#include <cstdio>
#include <string>
#include <string_view>

#include "app/OptionTable.h"
#include "core/ChipModel.h"

namespace {

using namespace torvane;

const char* ValueName(OptionValue value) {
  switch (value) {
    case OptionValue::None:
      return "none";
    case OptionValue::Required:
      return "required";
    case OptionValue::Optional:
      return "optional";
  }
  return "?";
}

const char* CompletionName(Completion completion) {
  switch (completion) {
    case Completion::Nothing:
      return "nothing";
    case Completion::Words:
      return "words";
    case Completion::Files:
      return "files";
    case Completion::GpioChips:
      return "gpio-chips";
  }
  return "?";
}

void PrintRow(const char* role, std::string_view spelling, OptionValue value, const OptionRow& row,
              Completion completion) {
  const std::string words(completion == Completion::Words ? row.words : "");
  std::printf("%s\t%.*s\t%s\t%s\t%s\t%s\n", role, static_cast<int>(spelling.size()),
              spelling.data(), ValueName(value),
              row.frontEnds == FrontEnds::Both ? "both" : "command-line",
              CompletionName(completion), words.c_str());
}

void PrintChips() {
  for (const ChipModel& chip : ChipModels()) {
    const std::string limitedCode =
        chip.limitedLayout ? std::to_string(chip.limitedLayout->codeSize) : "-";
    const std::string limitedData =
        chip.limitedLayout ? std::to_string(chip.limitedLayout->dataSize) : "-";
    std::printf("chip\t%.*s\t%zu\t%zu\t%s\t%s\t%u\t%u\n", static_cast<int>(chip.part.size()),
                chip.part.data(), chip.codeSize, chip.dataSize, limitedCode.c_str(),
                limitedData.c_str(), static_cast<unsigned>(chip.periodsPerPhase),
                static_cast<unsigned>(chip.id));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "chips") {
    PrintChips();
    return 0;
  }
  for (const OptionRow& row : OptionTable()) {
    PrintRow("option", row.name, row.value, row, row.completion);
    // A negation is a switch; an alias takes what the name takes.
    if (!row.negation.empty()) PrintRow("negation", row.negation, OptionValue::None, row, {});
    if (!row.alias.empty()) PrintRow("alias", row.alias, row.value, row, row.completion);
  }
  for (const CommandRow& row : CommandTable()) {
    std::printf("command\t%.*s\t%s\n", static_cast<int>(row.name.size()), row.name.data(),
                row.takesFile ? "file" : "-");
  }
  return 0;
}
