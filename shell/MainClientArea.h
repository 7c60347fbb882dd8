// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QPixmap>
#include <QWidget>

namespace torvane {

// The main window below its menu bar: the children's parent, which paints the
// two check box labels and the banner on the menu-coloured ground, and a
// check box's keyboard focus around its label.
class MainClientArea final : public QWidget {
 public:
  MainClientArea(const QPixmap& banner, QWidget* parent);

  // All positions grow by scale (see MainWindowScale); 1 keeps them as drawn.
  void SetScale(double scale);
  void SetCheckBoxes(const QWidget* codeBox, const QWidget* dataBox);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // The ground is the menus' colour of the current theme.
  void TakeMenuGround();
  void PaintLabel(QPainter& painter, QPoint origin, const QString& text, const QWidget* box);

  const QPixmap& banner_;
  double scale_ = 1.0;
  const QWidget* codeBox_ = nullptr;
  const QWidget* dataBox_ = nullptr;
};

}  // namespace torvane
