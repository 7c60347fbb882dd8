// SPDX-License-Identifier: GPL-2.0-or-later
#include "shell/MessageBoxes.h"

#include <QEventLoop>
#include <QMessageBox>

namespace torvane {
namespace {

// Shows the box in front of everything and waits for its answer without
// QDialog::exec, which would make a box without owner block every window.
QMessageBox::StandardButton Run(QMessageBox& box) {
  QEventLoop loop;
  QObject::connect(&box, &QMessageBox::finished, &loop, &QEventLoop::quit);
  box.show();
  box.raise();
  box.activateWindow();
  loop.exec();
  return box.standardButton(box.clickedButton());
}

}  // namespace

void ShowErrorBox(const QString& text) {
  QMessageBox box(QMessageBox::Critical, kErrorCaption, text, QMessageBox::Ok);
  box.setWindowModality(Qt::NonModal);
  Run(box);
}

bool AskOkCancel(QWidget* owner, const QString& text) {
  QMessageBox box(QMessageBox::Question, kRequestCaption, text,
                  QMessageBox::Ok | QMessageBox::Cancel, owner);
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Cancel);
  box.setWindowModality(Qt::WindowModal);
  return Run(box) == QMessageBox::Ok;
}

}  // namespace torvane
