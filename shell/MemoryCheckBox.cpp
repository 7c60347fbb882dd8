// SPDX-License-Identifier: GPL-2.0-or-later
#include "shell/MemoryCheckBox.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace torvane {

MemoryCheckBox::MemoryCheckBox(QWidget* parent) : QCheckBox(parent) {}

void MemoryCheckBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  option.rect = rect();
  // The focus is shown on the painted label instead.
  option.state &= ~QStyle::State_HasFocus;
  painter.drawPrimitive(QStyle::PE_IndicatorCheckBox, option);
}

void MemoryCheckBox::focusInEvent(QFocusEvent* event) {
  QCheckBox::focusInEvent(event);
  if (parentWidget()) parentWidget()->update();
}

void MemoryCheckBox::focusOutEvent(QFocusEvent* event) {
  QCheckBox::focusOutEvent(event);
  if (parentWidget()) parentWidget()->update();
}

bool MemoryCheckBox::hitButton(const QPoint& pos) const {
  return rect().contains(pos);
}

}  // namespace torvane
