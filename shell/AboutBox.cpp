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

#include "hexview/ReadableColours.h"
#include "resources/Resources.h"

namespace torvane {
namespace {

struct StaticText {
  const char* text;
  int top;
  bool capacity = false;  // the line that names the chip size in use
};

constexpr const char* kFullChipCapacityText = "(8192 Bytes Flash / 2048 Bytes EEPROM)";

// Centred across the box, each clear of the banner, the links and the button.
constexpr StaticText kStaticTexts[] = {
    {"Torvane 1.00a", 66},
    {"Mirrow Version", 104},
    {"(2048 Bytes Flash / 64 Bytes EEPROM)", 124, true},
    {"E-MAIL:", 186},
    {"World Wide Web (WWW):", 238},
};
constexpr int kOkTop = 292;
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

void DrawLink(QPainter& painter, const AboutLink& link, const QFont& font, const QString& text) {
  painter.setFont(font);
  painter.drawText(QPoint(link.textX, link.textY + QFontMetrics(font).ascent()), text);
  painter.drawLine(link.lineLeft, link.lineY, link.lineEnd - 1, link.lineY);
}

}  // namespace

QColor AboutBox::LinkColour(const QPalette& palette) {
  if (!IsDarkPalette(palette)) return kLinkColour;
  return ReadableOn(kDarkLinkColour, palette.color(QPalette::Window));
}

AboutBox::AboutBox(QWidget* owner, const QPixmap& banner, UserInterface& ui, bool fullChip)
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

  PlaceControls(fullChip);
  PlaceNearPointer();
  // The box itself holds the focus, so no control has it until Tab.
  setFocusPolicy(Qt::ClickFocus);
  setFocus();
}

void AboutBox::PlaceControls(bool fullChip) {
  for (const StaticText& item : kStaticTexts) {
    const char* text = item.capacity && fullChip ? kFullChipCapacityText : item.text;
    auto* label = new QLabel(text, this);
    const QSize size = label->sizeHint();
    label->setGeometry((width() - size.width()) / 2, item.top, size.width(), size.height());
  }
  ok_ = new QPushButton("O.K.", this);
  ok_->setGeometry((width() - kOkSize.width()) / 2, kOkTop, kOkSize.width(), kOkSize.height());
  ok_->setFocusPolicy(Qt::TabFocus);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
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
  painter.setPen(QPen(LinkColour(palette()), 1));
  DrawLink(painter, kWebLink, webFont_, QString::fromStdString(WebLinkText()));
  DrawLink(painter, kEmailLink, emailFont_, QString::fromStdString(EmailLinkText()));
  painter.drawPixmap(kBannerOrigin, banner_);
}

void AboutBox::mouseMoveEvent(QMouseEvent* event) {
  mousePos_ = event->position().toPoint();
  UpdateCursor();
}

void AboutBox::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  mousePos_ = event->position().toPoint();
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
