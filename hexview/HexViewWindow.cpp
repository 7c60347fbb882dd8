// SPDX-License-Identifier: GPL-2.0-or-later
#include "hexview/HexViewWindow.h"

#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <algorithm>
#include <optional>

#include "hexview/HexViewColours.h"
#include "hexview/HexViewDescription.h"

namespace torvane {

namespace {

QFont ViewerFont() {
  QFont font;
  font.setFamilies({QStringLiteral("Courier New"), QStringLiteral("Liberation Mono")});
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  // 16 pixels is the height of the whole character cell (ascent plus
  // descent), not the em size: scale the em down until the cell fits, which
  // also gives the narrow glyphs the fixed columns were laid out for.
  font.setPixelSize(16);
  const qreal cell = QFontMetricsF(font).height();
  if (cell > 16.0) font.setPixelSize(qMax(1, static_cast<int>(16.0 * 16.0 / cell)));
  return font;
}

// The viewer is one painted widget; to a screen reader it is a document,
// named "HexView", whose description tells the rows shown.
QAccessibleInterface* ViewerFactory(const QString& className, QObject* object) {
  if (className != QLatin1String("torvane::HexViewWindow")) return nullptr;
  return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Document);
}

HexViewScroll RequestFor(int action) {
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
      return HexViewScroll::LineUp;
    case QAbstractSlider::SliderSingleStepAdd:
      return HexViewScroll::LineDown;
    case QAbstractSlider::SliderPageStepSub:
      return HexViewScroll::PageUp;
    case QAbstractSlider::SliderPageStepAdd:
      return HexViewScroll::PageDown;
    case QAbstractSlider::SliderToMinimum:
      return HexViewScroll::Top;
    case QAbstractSlider::SliderToMaximum:
      return HexViewScroll::Bottom;
    case QAbstractSlider::SliderMove:
      return HexViewScroll::Track;
    default:
      return HexViewScroll::Other;
  }
}

std::optional<HexViewKey> KeyFor(const QKeyEvent& event) {
  // Alt combinations are left to the window manager and the desktop's shortcuts.
  if (event.modifiers() & Qt::AltModifier) return std::nullopt;
  if (event.text() == QLatin1String("+")) return HexViewKey::Down;
  if (event.text() == QLatin1String("-")) return HexViewKey::Up;
  switch (event.key()) {
    case Qt::Key_Down:
      return HexViewKey::Down;
    case Qt::Key_Up:
      return HexViewKey::Up;
    case Qt::Key_Home:
      return HexViewKey::Home;
    case Qt::Key_End:
      return HexViewKey::End;
    case Qt::Key_Escape:
      return HexViewKey::Escape;
    case Qt::Key_PageUp:
      return HexViewKey::PageUp;
    case Qt::Key_PageDown:
      return HexViewKey::PageDown;
    // Ctrl+C and Ctrl+F mean copy and find almost everywhere else: wiping
    // the whole image on them would lose the user's data by surprise.
    case Qt::Key_C:
      if (event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) return std::nullopt;
      return HexViewKey::Clear;
    case Qt::Key_F:
      if (event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) return std::nullopt;
      return HexViewKey::Fill;
    default:
      return std::nullopt;
  }
}

}  // namespace

HexViewWindow::HexViewWindow(ImageBuffer& image, const std::atomic<bool>& busy)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      model_(image, busy),
      font_(ViewerFont()),
      layout_(HexViewLayout::For(QFontMetricsF(font_).horizontalAdvance(QLatin1Char('0')))),
      scrollBar_(new QScrollBar(Qt::Vertical, this)) {
  setWindowTitle(QStringLiteral("HexView"));
  setAttribute(Qt::WA_DeleteOnClose);
  // Closing the main window ends the program even while the viewer is open.
  setAttribute(Qt::WA_QuitOnClose, false);
  setFocusPolicy(Qt::StrongFocus);

  // Qt counts the largest position, not the range end, so 0..120 stands for 0..135 with a page
  // of 16 (0..628 for the whole chip's 640 rows).
  scrollBar_->setRange(0, model_.LastPosition());
  scrollBar_->setPageStep(HexViewModel::kScrollPage);
  scrollBar_->setSingleStep(1);
  PlaceScrollBar(layout_.width + scrollBar_->sizeHint().width());
  connect(scrollBar_, &QAbstractSlider::actionTriggered, this, &HexViewWindow::OnScrollAction);

  static const bool factoryInstalled = [] {
    QAccessible::installFactory(&ViewerFactory);
    return true;
  }();
  (void)factoryInstalled;
  setAccessibleName(QStringLiteral("HexView"));
  scrollBar_->setAccessibleName(QStringLiteral("Rows shown"));
  DescribeRows();
}

void HexViewWindow::PlaceScrollBar(int width) {
  const int barWidth = scrollBar_->sizeHint().width();
  scrollBar_->setGeometry(width - barWidth, 0, barWidth, HexViewLayout::kHeight);
  setFixedSize(width, HexViewLayout::kHeight);
}

void HexViewWindow::KeepWithinScreen() {
  const QScreen* shownOn = screen();
  if (!shownOn) return;
  const QRect free = shownOn->availableGeometry();
  const QRect frame = frameGeometry();
  const int frameExtra = frame.width() - width();
  const int wanted = layout_.width + scrollBar_->sizeHint().width();
  // The columns on the right are cut rather than the scroll bar.
  const int fitting = std::min(wanted, free.width() - frameExtra);
  if (fitting != width()) PlaceScrollBar(std::max(fitting, scrollBar_->sizeHint().width()));
  const int left = std::clamp(frame.left(), free.left(),
                              std::max(free.left(), free.right() + 1 - (width() + frameExtra)));
  if (left != frame.left()) move(pos() + QPoint(left - frame.left(), 0));
}

void HexViewWindow::DescribeRows() {
  const QString text = QString::fromStdString(DescribeRowsShown(model_));
  if (text != accessibleDescription()) setAccessibleDescription(text);
}

void HexViewWindow::changeEvent(QEvent* event) {
  // A theme change while the viewer is open: the colours are chosen anew on
  // every paint, so one paint follows it.
  if (event->type() == QEvent::PaletteChange) update();
  QWidget::changeEvent(event);
}

void HexViewWindow::FollowLayout() {
  model_.FollowLayout();
  scrollBar_->setRange(0, model_.LastPosition());
  scrollBar_->setValue(model_.Position());
  DescribeRows();
}

void HexViewWindow::OnScrollAction(int action) {
  // Qt has already moved the slider by its own arithmetic; the model's rule replaces it before
  // the value is taken over.
  Apply(model_.Scroll(RequestFor(action), scrollBar_->sliderPosition()));
  scrollBar_->setSliderPosition(model_.Position());
  DescribeRows();
}

void HexViewWindow::keyPressEvent(QKeyEvent* event) {
  const std::optional<HexViewKey> key = KeyFor(*event);
  if (!key) {
    QWidget::keyPressEvent(event);
    return;
  }
  const HexViewOutcome outcome = model_.Press(*key);
  scrollBar_->setValue(model_.Position());
  if (outcome != HexViewOutcome::Close) DescribeRows();
  Apply(outcome);
}

void HexViewWindow::Apply(HexViewOutcome outcome) {
  switch (outcome) {
    case HexViewOutcome::None:
      break;
    case HexViewOutcome::Repaint:
      repaint();
      break;
    case HexViewOutcome::Close:
      close();
      break;
  }
}

void HexViewWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const HexViewColours colours = HexViewColours::For(palette());
  painter.fillRect(rect(), colours.ground);
  const int lineHeight = height() - HexViewLayout::kLineTop;
  painter.fillRect(layout_.firstLine, HexViewLayout::kLineTop, 1, lineHeight, colours.lines);
  painter.fillRect(layout_.secondLine, HexViewLayout::kLineTop, 1, lineHeight, colours.lines);

  painter.setFont(font_);
  const qreal ascent = QFontMetricsF(font_).ascent();
  for (unsigned r = 0; r < HexViewModel::kRowsShown; ++r) {
    const HexViewModel::Row row = model_.RowAt(r);
    painter.setPen(row.data ? colours.data : colours.code);
    const qreal baseline = HexViewLayout::RowTop(r) + ascent;
    painter.drawText(QPointF(layout_.address, baseline), QString::fromLatin1(row.address));
    painter.drawText(QPointF(layout_.hex, baseline), QString::fromLatin1(row.hex));
    // One cell per byte: inside a longer string a tab or a control code would move the rest.
    for (unsigned i = 0; i < HexViewModel::kBytesPerRow; ++i) {
      const QPointF at(layout_.characters + i * layout_.cell, baseline);
      painter.drawText(at, QString(QChar::fromLatin1(static_cast<char>(row.bytes[i]))));
    }
  }
}

}  // namespace torvane
