// SPDX-License-Identifier: GPL-2.0-or-later
#include "shell/ProductionChoices.h"

#include <QMessageBox>

#include "app/production/ChipOutcome.h"
#include "app/production/ProductionWrite.h"
#include "shell/ProductionDialogs.h"

namespace torvane {

void ProductionChoices::Start(const std::string& folder, const LaunchOptions& options,
                              const Cable* cable) {
  folder_ = folder;
  options_ = options;
  cable_ = cable;
  choices_ = LoadWindowProduction(FilePath());
}

bool ProductionChoices::Save(QWidget* parent) {
  std::string error;
  if (SaveWindowProduction(FilePath(), choices_, error)) return true;
  QMessageBox::warning(parent, QStringLiteral("Torvane"),
                       QString::fromStdString("Cannot save " + FilePath() + ": " + error));
  return false;
}

bool ProductionChoices::EditSerialNumber(QWidget* parent) {
  NumberFile numbers({.path = NumberPath()});
  std::optional<std::uint64_t> next;
  std::string error;
  SerialDialogValues values;
  values.on = choices_.serial.has_value();
  if (choices_.serial) values.place = *choices_.serial;
  values.step = choices_.step;
  if (numbers.Peek(next, error) && next) values.next = *next;
  if (!AskSerialNumber(parent, values)) return false;
  choices_.serial = values.on ? std::optional(values.place) : std::nullopt;
  choices_.step = values.step;
  if (!numbers.SetNext(values.next, error)) {
    QMessageBox::warning(parent, QStringLiteral("Torvane"), QString::fromStdString(error));
    return false;
  }
  return Save(parent);
}

bool ProductionChoices::EditLogFile(QWidget* parent) {
  LogDialogValues values;
  values.on = choices_.logPath.has_value();
  values.path = QString::fromStdString(choices_.logPath.value_or(""));
  values.format = choices_.logFormat;
  if (!AskLogFile(parent, values)) return false;
  choices_.logPath = values.on ? std::optional(values.path.toStdString()) : std::nullopt;
  choices_.logFormat = values.format;
  return Save(parent);
}

QString ProductionChoices::NextNumberText() const {
  if (!choices_.serial) return {};
  NumberFile numbers({.path = NumberPath()});
  std::optional<std::uint64_t> next;
  std::string unused;
  if (!numbers.Peek(next, unused)) return QStringLiteral("Next serial: none (no number file)");
  if (!next) return QStringLiteral("Next serial: none left");
  return QStringLiteral("Next serial: %1").arg(QString::number(*next));
}

bool ProductionChoices::PrepareWrite(Programmer& programmer, JobRequest& request,
                                     std::string& error) const {
  const ProductionSetup setup =
      WindowProductionSetup(choices_, folder_, programmer.Files.ImageFileName);
  if (!setup.Wanted()) return true;
  std::shared_ptr<ProductionRun> run = ProductionRun::Prepare(setup, programmer.Image, error);
  if (!run) return false;
  auto write = std::make_shared<ProductionWrite>(run, ChipRecord{}, programmer.TimeSource);
  LaunchOptions link = options_;
  if (programmer.Bridge.load()) link.access = LaunchOptions::Access::Bridge;
  const int portIndex = programmer.Record.Get(Settings::PortIndex);
  if (cable_)
    write->DescribeWith([link, cable = cable_, portIndex](ChipRecord& record) {
      AddCable(record, link, *cable, portIndex);
    });
  request.around = std::move(write);
  return true;
}

}  // namespace torvane
