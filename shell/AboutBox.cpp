// SPDX-License-Identifier: GPL-2.0-or-later
#include "shell/AboutBox.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "hexview/ReadableColours.h"
#include "resources/Resources.h"
#include "shell/AboutLinkSpot.h"

namespace torvane {
namespace {

struct StaticText {
  const char* text;
  int top;
  bool capacity = false;  // the line that names the chip size in use
};

// Centred across the box, each clear of the banner, the links and the button.
constexpr StaticText kStaticTexts[] = {
    {"Torvane 1.00a", 66}, {"Mirrow Version", 104},        {nullptr, 124, true},
    {"E-MAIL:", 186},      {"World Wide Web (WWW):", 238},
};
constexpr int kOkTop = 292;
// Room beside the widest static text.
constexpr int kSideRoom = 10;
constexpr QSize kOkSize{68, 24};
constexpr QPoint kBannerOrigin{10, 10};
const QColor kLinkColour{0x33, 0x33, 0xCC};
// The same blue, lightened for a dark theme's ground.
const QColor kDarkLinkColour{0x99, 0x99, 0xFF};

// Arial, or its metric twin, with a cell of kLinkFontHeight pixels; Qt's pixel
// size is the em, which is smaller than the cell.
QFont CellSizedLinkFont() {
  QFont font;
  font.setFamilies({"Arial", "Liberation Sans"});
  font.setStyleHint(QFont::SansSerif);
  font.setWeight(QFont::Normal);
  for (int pixels = kLinkFontHeight; pixels > 6; --pixels) {
    font.setPixelSize(pixels);
    if (QFontMetrics(font).height() <= kLinkFontHeight) break;
  }
  return font;
}

// The underlines have fixed ends; a longer address is narrowed to fit them.
QFont FitToUnderline(QFont font, const QString& text, const AboutLink& link) {
  const int room = link.lineEnd - link.lineLeft;
  for (int stretch = 100; stretch > 50 && QFontMetrics(font).horizontalAdvance(text) > room;)
    font.setStretch(--stretch);
  return font;
}

// The link's text and underline with a pixel or two around, for its focus.
QRect SpotRect(const AboutLink& link) {
  return QRect(QPoint(link.lineLeft - 2, link.textY - 1), QPoint(link.lineEnd + 1, link.lineY + 2));
}

QSize Scaled(QSize size, double scale) {
  return {static_cast<int>(std::lround(size.width() * scale)),
          static_cast<int>(std::lround(size.height() * scale))};
}

QRect Scaled(const QRect& rect, double scale) {
  const auto at = [scale](int v) { return static_cast<int>(std::lround(v * scale)); };
  return {at(rect.x()), at(rect.y()), at(rect.width()), at(rect.height())};
}

void DrawLink(QPainter& painter, const AboutLink& link, const QFont& font, const QString& text) {
  painter.setFont(font);
  painter.drawText(QPoint(link.textX, link.textY + QFontMetrics(font).ascent()), text);
  painter.drawLine(link.lineLeft, link.lineY, link.lineEnd - 1, link.lineY);
}

// The capacity line: the image's sizes.
QString CapacityText(const ImageLayout& layout) {
  const QString data = layout.dataSize != 0 ? QString::number(layout.dataSize) + " Bytes EEPROM"
                                            : QString("no EEPROM");
  return "(" + QString::number(layout.codeSize) + " Bytes Flash / " + data + ")";
}

}  // namespace

QColor AboutBox::LinkColour(const QPalette& palette) {
  if (!IsDarkPalette(palette)) return kLinkColour;
  return ReadableOn(kDarkLinkColour, palette.color(QPalette::Window));
}

AboutBox::AboutBox(QWidget* owner, const QPixmap& banner, UserInterface& ui, ImageLayout layout)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      banner_(banner),
      ui_(ui),
      hand_(LoadHandCursor()) {
  setWindowTitle(kAboutCaption);
  setWindowModality(Qt::WindowModal);
  QFont dialogFont;
  dialogFont.setFamilies({"Arial", "Liberation Sans"});
  dialogFont.setPointSize(10);
  setFont(dialogFont);
  setFixedSize(kAboutSize);
  setMouseTracking(true);

  const QFont linkFont = CellSizedLinkFont();
  emailFont_ = FitToUnderline(linkFont, QString::fromStdString(EmailLinkText()), kEmailLink);
  webFont_ = FitToUnderline(linkFont, QString::fromStdString(WebLinkText()), kWebLink);

  PlaceControls(layout);
  PlaceNearPointer();
  // "O.K." holds the focus at the start, so Return closes the box and a
  // screen reader starts on it.
  setFocusPolicy(Qt::ClickFocus);
  ok_->setFocus();
}

void AboutBox::PlaceControls(const ImageLayout& layout) {
  std::vector<QLabel*> labels;
  for (const StaticText& item : kStaticTexts)
    labels.push_back(new QLabel(item.capacity ? CapacityText(layout) : QString(item.text), this));
  ok_ = new QPushButton("O.K.", this);
  ok_->setFocusPolicy(Qt::TabFocus);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  auto* email = new AboutLinkSpot(this, ui_, EmailLinkText(), EmailLinkTarget());
  auto* web = new AboutLinkSpot(this, ui_, WebLinkText(), WebLinkTarget());
  // "O.K." first, as before the links were controls; then the links in
  // reading order.
  setTabOrder(ok_, email);
  setTabOrder(email, web);

  scale_ = FitScale(labels);
  setFixedSize(Scaled(kAboutSize, scale_));
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const QSize size = labels[i]->sizeHint();
    labels[i]->setGeometry((width() - size.width()) / 2,
                           static_cast<int>(std::lround(kStaticTexts[i].top * scale_)),
                           size.width(), size.height());
  }
  const QSize okSize = Scaled(kOkSize, scale_);
  ok_->setGeometry((width() - okSize.width()) / 2, static_cast<int>(std::lround(kOkTop * scale_)),
                   okSize.width(), okSize.height());
  email->setGeometry(Scaled(SpotRect(kEmailLink), scale_));
  web->setGeometry(Scaled(SpotRect(kWebLink), scale_));
}

double AboutBox::FitScale(const std::vector<QLabel*>& labels) const {
  // What follows each static text, from the top: the next text, or the link
  // below it.
  constexpr int kBelow[] = {104, 124, 186, kEmailLink.textY, kWebLink.textY};
  static_assert(std::size(kBelow) == std::size(kStaticTexts));
  double scale = 1.0;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const QSize size = labels[i]->sizeHint();
    scale = std::max(scale, double(size.width() + 2 * kSideRoom) / kAboutSize.width());
    scale = std::max(scale, double(size.height()) / (kBelow[i] - kStaticTexts[i].top));
  }
  const QFontMetrics button = ok_->fontMetrics();
  scale = std::max(scale, double(button.horizontalAdvance(ok_->text()) + 12) / kOkSize.width());
  scale = std::max(scale, double(button.height() + 8) / kOkSize.height());
  return scale;
}

QPoint AboutBox::Drawn(QPoint at) const {
  if (scale_ == 1.0) return at;
  return {static_cast<int>(at.x() / scale_), static_cast<int>(at.y() / scale_)};
}

void AboutBox::PlaceNearPointer() {
  const QPoint pointer = QCursor::pos();
  QRect frame(QPoint(0, 0), size());
  frame.moveCenter(pointer);
  if (const QScreen* screen = QGuiApplication::screenAt(pointer)) {
    const QRect room = screen->availableGeometry();
    frame.moveLeft(
        std::clamp(frame.left(), room.left(), std::max(room.left(), room.right() - width())));
    frame.moveTop(
        std::clamp(frame.top(), room.top(), std::max(room.top(), room.bottom() - height())));
  }
  move(frame.topLeft());
}

void AboutBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The links and the banner keep their drawn cells, grown with the texts.
  if (scale_ != 1.0) {
    painter.scale(scale_, scale_);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
  }
  painter.setPen(QPen(LinkColour(palette()), 1));
  DrawLink(painter, kWebLink, webFont_, QString::fromStdString(WebLinkText()));
  DrawLink(painter, kEmailLink, emailFont_, QString::fromStdString(EmailLinkText()));
  painter.drawPixmap(kBannerOrigin, banner_);
}

void AboutBox::mouseMoveEvent(QMouseEvent* event) {
  mousePos_ = Drawn(event->position().toPoint());
  UpdateCursor();
}

void AboutBox::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  mousePos_ = Drawn(event->position().toPoint());
  UpdateCursor();
  if (kEmailLink.Contains(mousePos_.x(), mousePos_.y()))
    ui_.OpenLink(EmailLinkTarget());
  else if (kWebLink.Contains(mousePos_.x(), mousePos_.y()))
    ui_.OpenLink(WebLinkTarget());
}

void AboutBox::keyPressEvent(QKeyEvent* event) {
  // Enter reaches the box only while "O.K." lacks the focus, and then means
  // nothing; Escape ends the box as Cancel.
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      event->accept();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

void AboutBox::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange) update();
  QDialog::changeEvent(event);
}

void AboutBox::UpdateCursor() {
  const bool overLink = kEmailLink.Contains(mousePos_.x(), mousePos_.y()) ||
                        kWebLink.Contains(mousePos_.x(), mousePos_.y());
  if (overLink)
    setCursor(hand_);
  else
    setCursor(Qt::ArrowCursor);
}

}  // namespace torvane
