// SPDX-License-Identifier: GPL-2.0-or-later
#include "shell/ReaderRoles.h"

#include <QAccessibleValueInterface>
#include <QAccessibleWidget>

namespace torvane {
namespace {

class StaticChipText final : public QAccessibleWidget {
 public:
  explicit StaticChipText(QWidget* box) : QAccessibleWidget(box, QAccessible::StaticText) {}

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value) return static_cast<const QLineEdit*>(widget())->text();
    return QAccessibleWidget::text(kind);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.readOnly = true;
    s.editable = false;
    return s;
  }
};

class IdleAwareProgress final : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit IdleAwareProgress(QWidget* bar) : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    // Only a shown bar has a value to tell.
    if (type == QAccessible::ValueInterface)
      return Bar()->isVisible() ? static_cast<QAccessibleValueInterface*>(this) : nullptr;
    return QAccessibleWidget::interface_cast(type);
  }
  QVariant currentValue() const override { return Bar()->value(); }
  void setCurrentValue(const QVariant&) override {}
  QVariant maximumValue() const override { return Bar()->maximum(); }
  QVariant minimumValue() const override { return Bar()->minimum(); }
  QVariant minimumStepSize() const override { return 0; }

 private:
  const QProgressBar* Bar() const { return static_cast<const QProgressBar*>(widget()); }
};

QAccessibleInterface* ReaderRolesFactory(const QString& className, QObject* object) {
  if (className == QLatin1String("torvane::ChipBox"))
    return new StaticChipText(static_cast<QWidget*>(object));
  if (className == QLatin1String("torvane::JobProgressBar"))
    return new IdleAwareProgress(static_cast<QWidget*>(object));
  return nullptr;
}

void InstallFactoryOnce() {
  static const bool installed = [] {
    QAccessible::installFactory(&ReaderRolesFactory);
    return true;
  }();
  (void)installed;
}

}  // namespace

ChipBox::ChipBox(const QString& text, QWidget* parent) : QLineEdit(text, parent) {
  InstallFactoryOnce();
  setReadOnly(true);
}

JobProgressBar::JobProgressBar(QWidget* parent) : QProgressBar(parent) {
  InstallFactoryOnce();
}

}  // namespace torvane
