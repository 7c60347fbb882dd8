// SPDX-License-Identifier: GPL-2.0-or-later
// Makes the documents' pictures of the Options menu with its Chip and its
// Port submenu open, on the simulated chip, as the window draws them on the
// offscreen platform:
//   torvane-menu-screenshots FOLDER
// writes FOLDER/chip-menu.png and FOLDER/port-menu.png (scripts/screenshots.sh).
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <cstdio>

#include "core/ChipModel.h"
#include "shell/CommandIds.h"
#include "tests/shell/GuiRig.h"

using namespace torvane;
using namespace torvane::testing;

namespace {

// A menu's action by its text as the user reads it, mnemonic left out.
QAction* ActionNamed(const QList<QAction*>& actions, const QString& text) {
  for (QAction* action : actions)
    if (QString(action->text()).remove('&') == text) return action;
  return nullptr;
}

void Settle() {
  for (int i = 0; i < 10; ++i) QApplication::processEvents();
}

// The window with Options open and its submenu `name` open beside it.
QImage WithSubmenuOpen(MainWindow& window, const QString& name) {
  QMenuBar* bar = window.menuBar();
  QAction* optionsTitle = ActionNamed(bar->actions(), "Options");
  QMenu* options = optionsTitle ? optionsTitle->menu() : nullptr;
  QAction* subTitle = options ? ActionNamed(options->actions(), name) : nullptr;
  if (subTitle == nullptr || subTitle->menu() == nullptr) return {};
  QMenu* sub = subTitle->menu();

  const QRect title = bar->actionGeometry(optionsTitle);
  const QPoint optionsAt(title.left(), bar->geometry().top() + title.bottom() + 1);
  options->popup(window.mapToGlobal(optionsAt));
  options->setActiveAction(subTitle);
  Settle();
  const QPoint subAt(optionsAt.x() + options->width() - 3,
                     optionsAt.y() + options->actionGeometry(subTitle).top() - 3);
  sub->popup(window.mapToGlobal(subAt));
  Settle();

  const QImage main = window.grab().toImage();
  const QImage optionsImage = options->grab().toImage();
  const QImage subImage = sub->grab().toImage();
  const int width =
      std::max({main.width(), optionsAt.x() + optionsImage.width(), subAt.x() + subImage.width()});
  const int height = std::max(
      {main.height(), optionsAt.y() + optionsImage.height(), subAt.y() + subImage.height()});
  QImage canvas(width, height, QImage::Format_RGB32);
  canvas.fill(window.palette().color(QPalette::Window));
  QPainter painter(&canvas);
  painter.drawImage(0, 0, main);
  painter.drawImage(optionsAt, optionsImage);
  painter.drawImage(subAt, subImage);
  painter.end();
  sub->hide();
  options->hide();
  Settle();
  return canvas;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: torvane-menu-screenshots FOLDER\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  GuiRig rig;
  rig.Start();
  MainWindow& window = rig.Window();
  window.show();
  // The Chip menu with an AT89S52 chosen, as its owner would see it.
  rig.Choose(static_cast<CommandId>(kCmdChipFirst + static_cast<int>(ChipId::At89s52)));
  Settle();
  bool ok = true;
  for (const auto& [name, file] : {std::pair{"Chip", "chip-menu.png"}, {"Port", "port-menu.png"}}) {
    const QImage image = WithSubmenuOpen(window, name);
    const QString path = folder + "/" + file;
    if (image.isNull() || !image.save(path)) {
      std::fprintf(stderr, "torvane-menu-screenshots: could not make %s\n", qPrintable(path));
      ok = false;
    } else {
      std::printf("%s: %dx%d\n", qPrintable(path), image.width(), image.height());
    }
  }
  return ok ? 0 : 1;
}
