// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/Programmer.h"

#include <string>

#include "app/SettingsFile.h"
#include "core/ExtensionOptions.h"

namespace torvane {

Programmer::Programmer(Cable& cable, Clock& clock, UserInterface& ui)
    : Ui(ui),
      TimeSource(clock),
      Protocol(cable, StopRequested),
      Operations(Protocol, Image,
                 [this](std::uint16_t total, unsigned done) { Ui.SetProgress(total, done); }),
      Files(ui, Image, Status),
      Job{Operations, {Status, ui, Outcomes}, BusyFlag},
      cable_(cable) {}

OpRequest Programmer::OpRequestFor(const PaceChoice& pace, ChipId chip) const {
  OpRequest request;
  request.cable.portBase = PortBase.load();
  request.cable.kind = Bridge.load() ? CableKind::Bridge : CableKind::Parallel;
  request.cable.variant = Variant.load();
  request.chip = chip;
  request.pace = PaceFor(pace, request.Chip());
  return request;
}

OpResult Programmer::Identify(const PaceChoice& pace) {
  ChipId probe = ChipId::At89s8252;
  for (const ChipModel& chip : ChipModels())
    if (chip.HasSignature()) {
      probe = chip.id;
      break;
    }
  OpRequest request = OpRequestFor(pace, probe);
  request.pace = ProbePaceFor(pace);
  return Operations.Identify(request);
}

JobRequest Programmer::JobRequestFor(AreaChoice areas, const PaceChoice& pace) const {
  JobRequest request;
  request.code = areas.code;
  request.data = areas.data;
  request.erase = Record.IsOn(Settings::AutoChipErase);
  request.protect = Record.IsOn(Settings::AutoChipProtect);
  request.confirm = Record.IsOn(Settings::ConfirmWriting);
  request.op = ChosenChipAt(pace);
  request.op.cable.mayAskUser = true;
  return request;
}

void Programmer::ApplyLinkSettings() {
  std::uint8_t index = Record.Get(Settings::PortIndex);
  if (index > kBridgePortIndex) {
    index = 0;
    Record.Set(Settings::PortIndex, 0);
  }
  Bridge = index == kBridgePortIndex;
  PortBase = PortBaseForIndex(Bridge ? 0 : index);
  Variant = Record.IsOn(Settings::DriverSelected) ? CableVariant::Driver : CableVariant::Wire;
}

void Programmer::SelectFast(bool on) {
  SetExtensionBit(Record, extension_bits::kFast, on);
  WindowPace.fast = on;
}

void Programmer::SelectCrystal(std::size_t index) {
  if (index >= kCrystalChoicesKHz.size()) index = 0;
  SetCrystalIndex(Record, index);
  WindowPace.crystalHz = kCrystalChoicesKHz[index] * 1000;
}

void Programmer::SelectPort(std::uint8_t index) {
  if (index > kBridgePortIndex) index = 0;
  Bridge = index == kBridgePortIndex;
  PortBase = PortBaseForIndex(Bridge ? 0 : index);
  Record.Set(Settings::PortIndex, index);
}

void Programmer::SelectCable(bool driver) {
  Variant = driver ? CableVariant::Driver : CableVariant::Wire;
  Record.Set(Settings::DriverSelected, driver ? 255 : 0);
}

void Programmer::SelectFullChip(bool on) {
  SetExtensionBit(Record, extension_bits::kFullChip, on);
  ApplyImageLayout();
}

void Programmer::ApplyImageLayout(ImageBuffer::Beyond beyond) {
  Image.SetLayout(Chip().Layout(FullChipOn(Record)), beyond);
}

void Programmer::ApplyChipSettings() {
  const std::uint8_t index = ChipIndex(Record);
  ChipId id = ChipId::At89s8252;
  for (const ChipModel& chip : ChipModels())
    if (static_cast<std::uint8_t>(chip.id) == index) id = chip.id;
  ChipChoice = id;
  ApplyImageLayout();
}

void Programmer::SelectChip(ChipId id) {
  SetChipIndex(Record, static_cast<std::uint8_t>(id));
  ChipChoice = id;
  ApplyImageLayout(ImageBuffer::Beyond::KeepAside);
}

void Programmer::IdleThePort() {
  const OpRequest request = ChosenChipAt(WindowPace);
  std::string error;
  if (!cable_.Open(request.cable, error)) {
    Status.Set(error);
    Ui.ShowStatus(Status.Get());
    return;
  }
  cable_.Step(LineStep::Idle);
  const std::string description = cable_.Description();
  cable_.Close();
  // A port that fails at this write is told the same way.
  if (cable_.Failed(error)) {
    Status.Set(error);
    Ui.ShowStatus(Status.Get());
  } else if (!description.empty()) {
    Status.Set(description);
    Ui.ShowStatus(Status.Get());
  }
}

}  // namespace torvane
