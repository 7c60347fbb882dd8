// SPDX-License-Identifier: GPL-2.0-or-later
#include "shell/MainMenu.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <string>
#include <string_view>
#include <vector>

#include "core/BuiltText.h"
#include "core/ChipModel.h"
#include "shell/CommandIds.h"

namespace torvane {
namespace {

// Chips: one Choice per entry of the chip table, in its order.
enum class Kind { Popup, SubPopup, EndSubPopup, Item, Option, Choice, Chips, Grayed, Separator };

struct MenuRow {
  Kind kind;
  const char* text;
  int id;
};

// The whole chip of the chips that have a smaller image, in KB.
constexpr const char* kFullChipItem = BuiltText<[] {
  FixedText text = "&Full chip (";
  for (const ChipModel& chip : ChipModels())
    if (chip.limitedLayout)
      text += DecimalText(chip.codeSize / 1024) + " KB flash, " +
              DecimalText(chip.dataSize / 1024) + " KB EEPROM";
  return text + ")";
}>::kCString;

// The menu as the user sees it, in order. Choices between a SubPopup and its
// end form one exclusive group.
constexpr MenuRow kMenuRows[] = {
    {Kind::Popup, "&Buffer", 0},
    {Kind::Item, "&Load", kCmdLoad},
    {Kind::Item, "Sa&ve as...", kCmdSaveAs},
    {Kind::Separator, nullptr, 0},
    {Kind::Item, "&Clear", kCmdClear},
    {Kind::Item, "&Fill", kCmdFill},
    {Kind::Item, "&View", kCmdView},
    {Kind::Separator, nullptr, 0},
    {Kind::Item, "&Quit", kCmdQuit},
    {Kind::Popup, "&8252", 0},
    {Kind::Item, "&Read", kCmdRead},
    {Kind::Item, "&Write", kCmdWrite},
    {Kind::Separator, nullptr, 0},
    {Kind::Item, "&Erase", kCmdErase},
    {Kind::Item, "&Protect", kCmdProtect},
    {Kind::Popup, "&Options", 0},
    {Kind::Option, "&Auto chip erase", kCmdAutoErase},
    {Kind::Option, "&Auto chip protect", kCmdAutoProtect},
    {Kind::Option, "&Confirm writing", kCmdConfirmWriting},
    {Kind::Option, kFullChipItem, kCmdFullChip},
    {Kind::Option, "Fa&st programming", kCmdFastProgramming},
    {Kind::SubPopup, "Port", 0},
    {Kind::Choice, "LPT 1", kCmdLpt1},
    {Kind::Choice, "LPT 2", kCmdLpt2},
    {Kind::Choice, "LPT 3", kCmdLpt3},
    {Kind::Choice, "&Arduino bridge", kCmdBridge},
    {Kind::Separator, nullptr, 0},
    {Kind::Item, "&Install bridge firmware…", kCmdInstallBridge},
    {Kind::EndSubPopup, nullptr, 0},
    {Kind::SubPopup, "Co&nnection", 0},
    {Kind::Choice, "Driver Mode", kCmdDriverMode},
    {Kind::Choice, "Wire Mode", kCmdWireMode},
    {Kind::EndSubPopup, nullptr, 0},
    {Kind::SubPopup, "C&rystal", 0},
    {Kind::Choice, "3 MHz", kCmdCrystalFirst + 0},
    {Kind::Choice, "11.0592 MHz", kCmdCrystalFirst + 1},
    {Kind::Choice, "12 MHz", kCmdCrystalFirst + 2},
    {Kind::Choice, "16 MHz", kCmdCrystalFirst + 3},
    {Kind::Choice, "20 MHz", kCmdCrystalFirst + 4},
    {Kind::Choice, "24 MHz", kCmdCrystalFirst + 5},
    {Kind::EndSubPopup, nullptr, 0},
    {Kind::SubPopup, "C&hip", 0},
    {Kind::Chips, nullptr, kCmdChipFirst},
    {Kind::Separator, nullptr, 0},
    {Kind::Item, "&Auto (read the signature)", kCmdChipAuto},
    {Kind::EndSubPopup, nullptr, 0},
    {Kind::Separator, nullptr, 0},
    {Kind::Item, "Serial number…", kCmdSerialNumber},
    {Kind::Item, "Log file…", kCmdLogFile},
    {Kind::Separator, nullptr, 0},
    {Kind::Item, "Save &Options", kCmdSaveOptions},
    {Kind::Popup, "&?", 0},
    {Kind::Grayed, "&Help", kCmdHelp},
    {Kind::Item, "&Info", kCmdInfo},
};

// The Chip items' texts with a mnemonic each: the first character after the
// part names' common beginning ("AT89S") that no item before took, so that
// each chip's key differs ("AT89S&8252", "AT89S&51", "AT89S5&2").
std::vector<QString> ChipItemTexts() {
  std::vector<QString> texts;
  std::size_t common = ChipModels().front().part.size();
  for (const ChipModel& chip : ChipModels()) {
    std::size_t same = 0;
    const std::string_view first = ChipModels().front().part;
    while (same < common && same < chip.part.size() && chip.part[same] == first[same]) ++same;
    common = same;
  }
  QString taken;
  for (const ChipModel& chip : ChipModels()) {
    QString text = QString::fromUtf8(chip.part.data(), static_cast<qsizetype>(chip.part.size()));
    for (auto at = static_cast<qsizetype>(common); at < text.size(); ++at) {
      if (taken.contains(text[at], Qt::CaseInsensitive)) continue;
      taken += text[at];
      text.insert(at, '&');
      break;
    }
    texts.push_back(text);
  }
  return texts;
}

}  // namespace

MainMenu BuildMainMenu(QWidget* parent) {
  MainMenu menu;
  menu.bar = new QMenuBar(parent);
  menu.bar->setObjectName(kMainMenuName);
  QMenu* popup = nullptr;
  QMenu* target = nullptr;
  QActionGroup* group = nullptr;
  for (const MenuRow& row : kMenuRows) {
    switch (row.kind) {
      case Kind::Popup:
        popup = target = menu.bar->addMenu(row.text);
        break;
      case Kind::SubPopup:
        target = popup->addMenu(row.text);
        group = new QActionGroup(target);
        group->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
        break;
      case Kind::EndSubPopup:
        target = popup;
        group = nullptr;
        break;
      case Kind::Separator:
        target->addSeparator();
        break;
      case Kind::Chips: {
        const std::vector<QString> texts = ChipItemTexts();
        for (std::size_t i = 0; i < ChipModels().size(); ++i) {
          const ChipModel& chip = ChipModels()[i];
          const int id = row.id + static_cast<int>(chip.id);
          QAction* action = target->addAction(texts[i]);
          action->setData(id);
          action->setCheckable(true);
          group->addAction(action);
          menu.actions[id] = action;
        }
        break;
      }
      case Kind::Item:
      case Kind::Option:
      case Kind::Choice:
      case Kind::Grayed: {
        QAction* action = target->addAction(row.text);
        action->setData(row.id);
        action->setCheckable(row.kind == Kind::Option || row.kind == Kind::Choice);
        action->setEnabled(row.kind != Kind::Grayed);
        if (row.kind == Kind::Choice) group->addAction(action);
        menu.actions[row.id] = action;
        break;
      }
    }
  }
  return menu;
}

QString CommandLineCrystalText(std::uint32_t hz) {
  return QString::number(hz / 1e6, 'g', 10) + " MHz (from the command line)";
}

}  // namespace torvane
