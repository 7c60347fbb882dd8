// SPDX-License-Identifier: GPL-2.0-or-later
#include "shell/StatusLine.h"

#include <QPainter>
#include <QStyle>

namespace torvane {

QString FitStatusText(const QString& text, ShownName name, const QFontMetrics& metrics, int width) {
  if (metrics.horizontalAdvance(text) <= width) return text;
  if (name.length > 0 && name.begin >= 0 && name.begin + name.length <= text.size()) {
    const QString before = text.left(name.begin);
    const QString file = text.mid(name.begin, name.length);
    const QString after = text.mid(name.begin + name.length);
    const int baseStart = file.lastIndexOf(QLatin1Char('/')) + 1;
    const QString base = file.mid(baseStart);
    const int room = width - metrics.horizontalAdvance(before) - metrics.horizontalAdvance(after);
    // The path gives way first, while the name itself fits beside the rest.
    if (room >= metrics.horizontalAdvance(QStringLiteral("\u2026") + base))
      return before + metrics.elidedText(file, Qt::ElideLeft, room) + after;
    // Then the text before the name.
    const int afterWidth = metrics.horizontalAdvance(after);
    if (width - afterWidth >= metrics.horizontalAdvance(QStringLiteral("\u2026") + base))
      return metrics.elidedText(before + file, Qt::ElideLeft, width - afterWidth) + after;
  }
  return metrics.elidedText(text, Qt::ElideRight, width);
}

StatusLine::StatusLine(const QString& text, QWidget* parent) : QLabel(parent) {
  // A file name may look like markup; it is shown as it is.
  setTextFormat(Qt::PlainText);
  ShowText(text);
}

void StatusLine::ShowText(const QString& text, ShownName name) {
  name_ = name;
  setText(text);
  setToolTip(text);
}

QString StatusLine::ShownText() const {
  return FitStatusText(text(), name_, fontMetrics(), contentsRect().width());
}

QSize StatusLine::sizeHint() const {
  // As tall as a label, and as wide as the bar makes it: a long text must not
  // widen the bar or the window.
  return {0, QLabel::sizeHint().height()};
}

QSize StatusLine::minimumSizeHint() const {
  return {0, QLabel::minimumSizeHint().height()};
}

void StatusLine::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  style()->drawItemText(&painter, contentsRect(),
                        QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                        isEnabled(), ShownText(), foregroundRole());
}

}  // namespace torvane
