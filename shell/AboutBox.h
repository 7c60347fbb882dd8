#pragma once

#include <QCursor>
#include <QDialog>
#include <QFont>
#include <QPixmap>
#include <QPoint>

#include "core/UserInterface.h"
#include "shell/AboutLinks.h"

class QPushButton;

namespace torvane {

inline constexpr const char* kAboutCaption = "About Torvane";
inline constexpr QSize kAboutSize{383, 330};

// The about box: name, edition and capacity, the banner, and the maker's
// e-mail and web addresses as links that the box paints itself. Over a link
// the pointer is a hand and a click hands the link to the desktop; the box
// stays open. "O.K.", Escape and the close box end it. It is modal to its
// owner only, so the Hex-View window stays usable.
class AboutBox final : public QDialog {
  Q_OBJECT

 public:
  // fullChip: the capacity line names the whole chip instead of the limited edition.
  AboutBox(QWidget* owner, const QPixmap& banner, UserInterface& ui, bool fullChip = false);

  QPushButton* OkButton() const { return ok_; }
  const QCursor& HandCursor() const { return hand_; }
  // The links' fonts: a 21-pixel cell, narrowed where the text would run past
  // its underline.
  const QFont& EmailFont() const { return emailFont_; }
  const QFont& WebFont() const { return webFont_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void PlaceControls(bool fullChip);
  void PlaceNearPointer();
  void UpdateCursor();

  const QPixmap& banner_;
  UserInterface& ui_;
  QCursor hand_;
  QFont emailFont_;
  QFont webFont_;
  QPoint mousePos_{0, 0};
  QPushButton* ok_ = nullptr;
};

}  // namespace torvane
