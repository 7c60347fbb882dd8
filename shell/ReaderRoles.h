// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QLineEdit>
#include <QProgressBar>

namespace torvane {

// The chip box: a read-only line, which a screen reader would announce as a
// text field to type in. It is reported as the text it is, named by its
// accessible name, with the chip's name as its value.
class ChipBox final : public QLineEdit {
  Q_OBJECT

 public:
  ChipBox(const QString& text, QWidget* parent);
};

// The progress bar over the status bar: while hidden (no job runs) it
// reports no value, so that a screen reader does not read a stale one.
class JobProgressBar final : public QProgressBar {
  Q_OBJECT

 public:
  explicit JobProgressBar(QWidget* parent);
};

}  // namespace torvane
