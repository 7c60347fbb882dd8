// SPDX-License-Identifier: GPL-2.0-or-later
#include "shell/ProductionDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cstdio>
#include <string>
#include <vector>

#include "app/OptionValues.h"

namespace torvane {
namespace {

// The dialog's frame: the form, a line for a problem, OK and Cancel. OK
// closes it only when check finds nothing wrong.
template <typename Check>
bool RunForm(QDialog& dialog, QFormLayout* form, Check check) {
  auto* problem = new QLabel(&dialog);
  problem->setObjectName("problem");
  problem->setWordWrap(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addLayout(form);
  layout->addWidget(problem);
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&dialog, problem, check] {
    const QString why = check();
    problem->setText(why);
    if (why.isEmpty()) dialog.accept();
  });
  return dialog.exec() == QDialog::Accepted;
}

QString Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

}  // namespace

bool AskSerialNumber(QWidget* parent, SerialDialogValues& values) {
  QDialog dialog(parent);
  dialog.setWindowTitle(QStringLiteral("Serial number"));
  auto* form = new QFormLayout;
  auto* on = new QCheckBox(QStringLiteral("Write a number of its own into each chip"), &dialog);
  on->setObjectName("serialOn");
  on->setChecked(values.on);
  auto* memory = new QComboBox(&dialog);
  memory->setObjectName("serialMemory");
  memory->addItems({QStringLiteral("Code flash"), QStringLiteral("Data EEPROM")});
  memory->setCurrentIndex(values.place.memory == Memory::Data ? 1 : 0);
  auto* address = new QLineEdit(Hex(values.place.address), &dialog);
  address->setObjectName("serialAddress");
  auto* length = new QSpinBox(&dialog);
  length->setObjectName("serialLength");
  length->setRange(1, 8);
  length->setValue(static_cast<int>(values.place.length));
  auto* format = new QComboBox(&dialog);
  format->setObjectName("serialFormat");
  for (const SerialFormatRow& row : SerialFormats()) {
    format->addItem(QString::fromUtf8(row.name.data(), static_cast<int>(row.name.size())));
    if (row.format == values.place.format) format->setCurrentIndex(format->count() - 1);
  }
  auto* next = new QLineEdit(QString::number(values.next), &dialog);
  next->setObjectName("serialNext");
  auto* step = new QLineEdit(QString::number(values.step), &dialog);
  step->setObjectName("serialStep");
  form->addRow(on);
  form->addRow(QStringLiteral("Memory:"), memory);
  form->addRow(QStringLiteral("Address:"), address);
  form->addRow(QStringLiteral("Length (bytes):"), length);
  form->addRow(QStringLiteral("Format:"), format);
  form->addRow(QStringLiteral("Next number:"), next);
  form->addRow(QStringLiteral("Step:"), step);
  SerialDialogValues chosen;
  const auto check = [&]() -> QString {
    chosen.on = on->isChecked();
    const std::string place =
        (memory->currentIndex() == 1 ? "data:" : "") + address->text().trimmed().toStdString() +
        ":" + std::to_string(length->value()) + ":" + format->currentText().toStdString();
    std::string error;
    if (!ParseSerialPlace(place, chosen.place, error))
      return QString::fromStdString("The place: " + error + ".");
    if (!ParseWholeNumber(next->text().trimmed().toStdString(), chosen.next))
      return QStringLiteral("The next number is a whole number.");
    if (!ParseWholeNumber(step->text().trimmed().toStdString(), chosen.step) || chosen.step == 0)
      return QStringLiteral("The step is a whole number from 1.");
    std::vector<std::uint8_t> bytes;
    if (!SerialBytes(chosen.place, chosen.next, bytes, error)) return QString::fromStdString(error);
    return {};
  };
  if (!RunForm(dialog, form, check)) return false;
  values = chosen;
  return true;
}

bool AskLogFile(QWidget* parent, LogDialogValues& values) {
  QDialog dialog(parent);
  dialog.setWindowTitle(QStringLiteral("Log file"));
  auto* form = new QFormLayout;
  auto* on = new QCheckBox(QStringLiteral("Write a line per chip to the log"), &dialog);
  on->setObjectName("logOn");
  on->setChecked(values.on);
  auto* path = new QLineEdit(values.path, &dialog);
  path->setObjectName("logPath");
  auto* browse = new QPushButton(QStringLiteral("Browse…"), &dialog);
  QObject::connect(browse, &QPushButton::clicked, &dialog, [&dialog, path] {
    // The log is appended to, never replaced: no question about an
    // existing file.
    const QString chosen = QFileDialog::getSaveFileName(
        &dialog, QStringLiteral("Log file"), path->text(),
        QStringLiteral("JSON Lines (*.jsonl);;CSV (*.csv);;All files (*)"), nullptr,
        QFileDialog::DontConfirmOverwrite);
    if (!chosen.isEmpty()) path->setText(chosen);
  });
  auto* where = new QHBoxLayout;
  where->addWidget(path, 1);
  where->addWidget(browse);
  auto* format = new QComboBox(&dialog);
  format->setObjectName("logFormat");
  format->addItems({QStringLiteral("JSON Lines"), QStringLiteral("CSV")});
  format->setCurrentIndex(values.format == LogFormat::Csv ? 1 : 0);
  form->addRow(on);
  form->addRow(QStringLiteral("File:"), where);
  form->addRow(QStringLiteral("Format:"), format);
  LogDialogValues chosen;
  const auto check = [&]() -> QString {
    chosen.on = on->isChecked();
    chosen.path = path->text().trimmed();
    chosen.format = format->currentIndex() == 1 ? LogFormat::Csv : LogFormat::JsonLines;
    if (chosen.on && chosen.path.isEmpty()) return QStringLiteral("Give the log file's name.");
    return {};
  };
  if (!RunForm(dialog, form, check)) return false;
  values = chosen;
  return true;
}

}  // namespace torvane
