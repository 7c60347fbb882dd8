// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QCursor>
#include <QDialog>
#include <QFont>
#include <QPixmap>
#include <QPoint>
#include <vector>

#include "core/ImageLayout.h"
#include "core/UserInterface.h"
#include "shell/AboutLinks.h"

class QLabel;
class QPushButton;

namespace torvane {

inline constexpr const char* kAboutCaption = "About Torvane";
inline constexpr QSize kAboutSize{383, 330};

// The about box. The two links are painted text, so they can keep their fixed
// cells; the box tracks the pointer to show a hand over them and opens the
// link on a click without closing. A control over each link gives it a tab
// stop and a place in the accessibility tree. Window-modal, so the viewer can
// still be scrolled while it is up.
class AboutBox final : public QDialog {
  Q_OBJECT

 public:
  // The capacity line names the image's sizes (the limited edition's unless told).
  AboutBox(QWidget* owner, const QPixmap& banner, UserInterface& ui,
           ImageLayout layout = kLimitedLayout);

  QPushButton* OkButton() const { return ok_; }
  const QCursor& HandCursor() const { return hand_; }
  // The links' fonts: a 21-pixel cell, narrowed where the text would run past
  // its underline.
  const QFont& EmailFont() const { return emailFont_; }
  const QFont& WebFont() const { return webFont_; }
  // The links' blue on a light theme; on a dark one a lighter blue that
  // reads against the box's ground. Chosen on every paint.
  static QColor LinkColour(const QPalette& palette);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void PlaceControls(const ImageLayout& layout);
  // 1 while every text fits as drawn; with a larger font the box and all in
  // it grow by the smallest factor that lets them fit.
  double FitScale(const std::vector<QLabel*>& labels) const;
  // A point of the box in the drawn (unscaled) pixels the links are given in.
  QPoint Drawn(QPoint at) const;
  void PlaceNearPointer();
  void UpdateCursor();

  const QPixmap& banner_;
  UserInterface& ui_;
  QCursor hand_;
  QFont emailFont_;
  QFont webFont_;
  QPoint mousePos_{0, 0};
  QPushButton* ok_ = nullptr;
  double scale_ = 1.0;
};

}  // namespace torvane
