// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QWidget>
#include <string>

#include "core/UserInterface.h"

namespace torvane {

// A link of the about box as a control: its place in the tab order and in the
// accessibility tree (role Link, the address as its name, "press" opens it).
// The box paints the link itself and takes its mouse clicks; the spot lets
// the mouse through and shows only its keyboard focus. Return, Enter and
// Space open the link.
class AboutLinkSpot final : public QWidget {
  Q_OBJECT

 public:
  AboutLinkSpot(QWidget* box, UserInterface& ui, const std::string& text, std::string target);

  void Open();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  UserInterface& ui_;
  std::string target_;
};

}  // namespace torvane
