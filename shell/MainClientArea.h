#pragma once

#include <QPixmap>
#include <QWidget>

namespace torvane {

// The main window below its menu bar: the children's parent, which paints the
// two check box labels and the banner on the menu-coloured ground.
class MainClientArea final : public QWidget {
 public:
  MainClientArea(const QPixmap& banner, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // The ground is the menus' colour of the current theme.
  void TakeMenuGround();

  const QPixmap& banner_;
};

}  // namespace torvane
