#include "app/Programmer.h"

#include <string>

#include "app/SettingsFile.h"
#include "core/ExtensionOptions.h"

namespace torvane {

Programmer::Programmer(PortAccess& port, Clock& clock, UserInterface& ui)
    : Ui(ui),
      Link(port, clock),
      Protocol(Link, ui, Status),
      Operations(Protocol, Image),
      Files(ui, Image, Status, HexViewRunning),
      Job{Operations, Record, BusyFlag, HexViewRunning} {}

void Programmer::ApplyLinkSettings() {
  const std::uint8_t index = Record.Get(Settings::PortIndex);
  if (index > 2) Record.Set(Settings::PortIndex, 0);
  Link.PortBase = PortBaseForIndex(index);
  Link.ConnectionMode = Record.IsOn(Settings::DriverSelected) ? 0 : 1;
  ApplyFastSettings();
}

void Programmer::ApplyFastSettings() {
  Operations.Fast.On = FastOn(Record);
  Operations.Fast.CrystalHz = kCrystalChoicesKHz[CrystalIndex(Record)] * 1000;
}

void Programmer::SelectFast(bool on) {
  SetExtensionBit(Record, extension_bits::kFast, on);
  Operations.Fast.On = on;
}

void Programmer::SelectCrystal(std::size_t index) {
  if (index >= kCrystalChoicesKHz.size()) index = 0;
  SetCrystalIndex(Record, index);
  Operations.Fast.CrystalHz = kCrystalChoicesKHz[index] * 1000;
}

void Programmer::SelectPort(std::uint8_t index) {
  if (index > 2) index = 0;
  Link.PortBase = PortBaseForIndex(index);
  Record.Set(Settings::PortIndex, index);
}

void Programmer::SelectCable(bool driver) {
  Link.ConnectionMode = driver ? 0 : 255;
  Record.Set(Settings::DriverSelected, driver ? 255 : 0);
}

void Programmer::SelectFullChip(bool on) {
  SetExtensionBit(Record, extension_bits::kFullChip, on);
  ApplyImageLayout();
}

void Programmer::ApplyImageLayout() {
  Image.SetLayout(FullChipOn(Record) ? kFullChipLayout : kLimitedLayout);
}

void Programmer::IdleThePort() {
  std::string error;
  if (!Link.Claim(error)) {
    Status.Set(error);
    Ui.ShowStatus(Status.Get());
    return;
  }
  Link.SetIdleLines();
  Link.Release();
  // A port that fails at this write is told the same way.
  if (Link.PortFailed(error)) {
    Status.Set(error);
    Ui.ShowStatus(Status.Get());
  }
}

}  // namespace torvane
