// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/production/WindowProductionFile.h"

#include <cstdio>
#include <fstream>

#include "app/OptionValues.h"
#include "core/AtomicFile.h"

namespace torvane {

std::string SerialPlaceOption(const SerialPlace& place) {
  char address[16];
  std::snprintf(address, sizeof address, "0x%04X", place.address);
  return (place.memory == Memory::Data ? "data:" : "") + std::string(address) + ":" +
         std::to_string(place.length) + ":" + std::string(SerialFormatName(place.format));
}

WindowProduction LoadWindowProduction(const std::string& path) {
  WindowProduction choices;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
    std::string unused;
    SerialPlace place;
    std::uint64_t step = 0;
    if (key == "serial" && ParseSerialPlace(value, place, unused)) {
      choices.serial = place;
    } else if (key == "step" && ParseWholeNumber(value, step) && step != 0) {
      choices.step = step;
    } else if (key == "log" && !value.empty()) {
      choices.logPath = value;
    } else if (key == "log-format") {
      choices.logFormat = value == "csv" ? LogFormat::Csv : LogFormat::JsonLines;
    }
  }
  return choices;
}

bool SaveWindowProduction(const std::string& path, const WindowProduction& choices,
                          std::string& error) {
  std::string text;
  if (choices.serial) text += "serial=" + SerialPlaceOption(*choices.serial) + "\n";
  text += "step=" + std::to_string(choices.step) + "\n";
  if (choices.logPath) text += "log=" + *choices.logPath + "\n";
  text +=
      std::string("log-format=") + (choices.logFormat == LogFormat::Csv ? "csv" : "jsonl") + "\n";
  return WriteFileAtomically(path, text, 0660, error);
}

ProductionSetup WindowProductionSetup(const WindowProduction& choices, const std::string& folder,
                                      std::string imageName) {
  const auto inFolder = [&](const std::string& name) {
    return name.starts_with('/') ? name : folder + "/" + name;
  };
  ProductionSetup setup;
  setup.serial = choices.serial;
  setup.numbers.path = inFolder(kWindowNumberFileName);
  setup.numbers.step = choices.step;
  if (choices.logPath) setup.logPath = inFolder(*choices.logPath);
  setup.logFormat = choices.logFormat;
  setup.imageName = std::move(imageName);
  return setup;
}

}  // namespace torvane
