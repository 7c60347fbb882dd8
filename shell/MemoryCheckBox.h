// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QCheckBox>

namespace torvane {

// The Code or Data check box. It has no text: its label is painted by its
// parent, which also shows the box's keyboard focus around that label. The
// square fills the box whatever size the style would give it, so its frame
// is never cut.
class MemoryCheckBox final : public QCheckBox {
 public:
  explicit MemoryCheckBox(QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool hitButton(const QPoint& pos) const override;
};

}  // namespace torvane
