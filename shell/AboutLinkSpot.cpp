// SPDX-License-Identifier: GPL-2.0-or-later
#include "shell/AboutLinkSpot.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <utility>

namespace torvane {
namespace {

class LinkAccessible final : public QAccessibleWidget {
 public:
  explicit LinkAccessible(AboutLinkSpot* spot) : QAccessibleWidget(spot, QAccessible::Link) {}

  QStringList actionNames() const override {
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& name) override {
    if (name == pressAction())
      static_cast<AboutLinkSpot*>(widget())->Open();
    else
      QAccessibleWidget::doAction(name);
  }
};

QAccessibleInterface* LinkFactory(const QString& className, QObject* object) {
  if (className != QLatin1String("torvane::AboutLinkSpot")) return nullptr;
  return new LinkAccessible(static_cast<AboutLinkSpot*>(object));
}

}  // namespace

AboutLinkSpot::AboutLinkSpot(QWidget* box, UserInterface& ui, const std::string& text,
                             std::string target)
    : QWidget(box), ui_(ui), target_(std::move(target)) {
  static const bool factoryInstalled = [] {
    QAccessible::installFactory(&LinkFactory);
    return true;
  }();
  (void)factoryInstalled;
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::TabFocus);
  setAccessibleName(QString::fromStdString(text));
  setAccessibleDescription(QString::fromStdString(target_));
}

void AboutLinkSpot::Open() {
  ui_.OpenLink(target_);
}

void AboutLinkSpot::paintEvent(QPaintEvent*) {
  if (!hasFocus()) return;
  QPainter painter(this);
  QStyleOptionFocusRect focus;
  focus.initFrom(this);
  focus.rect = rect();
  focus.backgroundColor = palette().color(QPalette::Window);
  style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
}

void AboutLinkSpot::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      event->accept();
      Open();
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

}  // namespace torvane
