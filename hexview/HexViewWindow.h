// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QFont>
#include <QWidget>
#include <atomic>

#include "hexview/HexViewLayout.h"
#include "hexview/HexViewModel.h"

class QScrollBar;

namespace torvane {

// The viewer's top-level window: paints the model's rows and hands the
// scroll bar's requests and the keys to the model. Deletes itself on close.
class HexViewWindow : public QWidget {
  Q_OBJECT

 public:
  HexViewWindow(ImageBuffer& image, const std::atomic<bool>& busy);

  HexViewModel& Model() { return model_; }
  const HexViewLayout& Layout() const { return layout_; }
  QScrollBar* ScrollBar() const { return scrollBar_; }
  // The image's layout changed: the scroll bar's range and the top row follow.
  void FollowLayout();
  // Once shown: narrower where the screen's free area is narrower than the
  // columns (a large scale), the scroll bar at the right edge still, and
  // moved into that area.
  void KeepWithinScreen();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // Tells a screen reader which rows are shown, after every move.
  void DescribeRows();
  void OnScrollAction(int action);
  void Apply(HexViewOutcome outcome);

  HexViewModel model_;
  QFont font_;
  HexViewLayout layout_;
  QScrollBar* scrollBar_;
  // Its geometry for a viewer of the given client width.
  void PlaceScrollBar(int width);
};

}  // namespace torvane
