// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QFontMetrics>
#include <QLabel>
#include <QString>

namespace torvane {

// The place of a file name in a text, in QString characters.
struct ShownName {
  int begin = 0;
  int length = 0;
};

// The text as it fits into width pixels: whole when it fits; otherwise a file
// name loses the start of its path ("…" marks the cut) so that the name itself
// stays in view, and any other text loses its end behind a "…".
QString FitStatusText(const QString& text, ShownName name, const QFontMetrics& metrics, int width);

// The label in the status bar. It keeps the whole text (text() and the
// tooltip, which a screen reader reads too) and paints what fits, so the
// fixed-size window never grows or cuts a text without a mark.
class StatusLine final : public QLabel {
 public:
  explicit StatusLine(const QString& text, QWidget* parent = nullptr);

  void ShowText(const QString& text, ShownName name = {});
  // What is painted at the current width.
  QString ShownText() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ShownName name_;
};

}  // namespace torvane
