// SPDX-License-Identifier: GPL-2.0-or-later
// The about box: how it opens, its links, its pointer and its keys.
#include <QAccessible>
#include <QBitmap>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "resources/Resources.h"
#include "shell/AboutBox.h"
#include "tests/shell/GuiRig.h"

using namespace torvane;
using namespace torvane::testing;

namespace {

void Send(QWidget* widget, QEvent::Type type, QPoint at) {
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  const Qt::MouseButtons buttons = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
  QMouseEvent event(type, at, widget->mapToGlobal(at), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

// The painted text of a link with its underline, as the user sees it.
QRect LinkArea(const AboutLink& link, const QFont& font, const std::string& text) {
  const QFontMetrics metrics(font);
  const QRect words(link.textX, link.textY, metrics.horizontalAdvance(QString::fromStdString(text)),
                    metrics.height());
  return words | QRect(link.lineLeft, link.lineY, link.lineEnd - link.lineLeft, 1);
}

}  // namespace

class AboutBoxTest : public QObject {
  Q_OBJECT

 private slots:
  void opensModalToTheMainWindow();
  void pointerAndClicks_data();
  void pointerAndClicks();
  void handCursor();
  void keys();
  void linksByKeyboardAndReader();
  void aLinkNoProgramTakesGetsABox();
  void layoutKeepsClear();
  void paintsLinksAndBanner();

 private:
  std::unique_ptr<AboutBox> OpenBox(GuiRig& rig) {
    auto box = std::make_unique<AboutBox>(&rig.Window(), rig.Window().Banner(), rig.Ui());
    box->show();
    return box;
  }
};

void AboutBoxTest::opensModalToTheMainWindow() {
  GuiRig rig;
  rig.Start();
  struct Seen {
    bool found = false;
    QString title;
    Qt::WindowModality modality = Qt::NonModal;
    bool busy = false;
    QStringList texts;
    QString ok;
    bool openAfterLinkClick = false;
  } seen;
  QTimer::singleShot(0, [&] {
    auto* box = rig.Window().findChild<AboutBox*>();
    if (!box) return;
    seen.found = true;
    seen.title = box->windowTitle();
    seen.modality = box->windowModality();
    seen.busy = rig.State().BusyFlag.load();
    for (const QLabel* label : box->findChildren<QLabel*>()) seen.texts << label->text();
    seen.ok = box->OkButton()->text();
    Send(box, QEvent::MouseButtonPress, {150, 220});
    seen.openAfterLinkClick = box->isVisible();
    box->OkButton()->click();
  });
  rig.Choose(kCmdInfo);
  QVERIFY(seen.found);
  QCOMPARE(seen.title, QString("About Torvane"));
  QCOMPARE(seen.modality, Qt::WindowModal);
  QVERIFY(seen.busy);
  QCOMPARE(seen.texts,
           (QStringList{"Torvane 1.00a", "Mirrow Version", "(2048 Bytes Flash / 64 Bytes EEPROM)",
                        "E-MAIL:", "World Wide Web (WWW):"}));
  QCOMPARE(seen.ok, QString("O.K."));
  QVERIFY(seen.openAfterLinkClick);
  QCOMPARE(rig.Desktop().links, (std::vector<std::string>{"mailto:torvane@example.org"}));
  QVERIFY(!rig.State().BusyFlag.load());
}

void AboutBoxTest::pointerAndClicks_data() {
  QTest::addColumn<QPoint>("at");
  QTest::addColumn<QString>("link");  // empty: the arrow, and a click does nothing
  const QString mail = "mailto:torvane@example.org";
  const QString web = "https://torvane.example.org/";
  QTest::newRow("mail left edge") << QPoint(105, 220) << "";
  QTest::newRow("mail inside left") << QPoint(106, 220) << mail;
  QTest::newRow("mail inside right") << QPoint(257, 220) << mail;
  QTest::newRow("mail right edge") << QPoint(258, 220) << "";
  QTest::newRow("mail top edge") << QPoint(180, 210) << "";
  QTest::newRow("mail inside top") << QPoint(180, 211) << mail;
  QTest::newRow("mail inside bottom") << QPoint(180, 229) << mail;
  QTest::newRow("mail bottom edge") << QPoint(180, 230) << "";
  QTest::newRow("web left edge") << QPoint(85, 270) << "";
  QTest::newRow("web inside left") << QPoint(86, 270) << web;
  QTest::newRow("web inside right") << QPoint(281, 270) << web;
  QTest::newRow("web right edge") << QPoint(282, 270) << "";
  QTest::newRow("web top edge") << QPoint(180, 261) << "";
  QTest::newRow("web inside top") << QPoint(180, 262) << web;
  QTest::newRow("web inside bottom") << QPoint(180, 280) << web;
  QTest::newRow("web bottom edge") << QPoint(180, 281) << "";
  QTest::newRow("banner") << QPoint(100, 30) << "";
  QTest::newRow("between the links") << QPoint(180, 245) << "";
}

void AboutBoxTest::pointerAndClicks() {
  QFETCH(QPoint, at);
  QFETCH(QString, link);
  GuiRig rig;
  rig.Start();
  auto box = OpenBox(rig);
  Send(box.get(), QEvent::MouseMove, at);
  QCOMPARE(box->cursor().shape(), link.isEmpty() ? Qt::ArrowCursor : Qt::BitmapCursor);
  Send(box.get(), QEvent::MouseButtonPress, at);
  const std::vector<std::string> expected =
      link.isEmpty() ? std::vector<std::string>{} : std::vector<std::string>{link.toStdString()};
  QCOMPARE(rig.Desktop().links, expected);
  QVERIFY(box->isVisible());
}

void AboutBoxTest::handCursor() {
  const QCursor hand = LoadHandCursor();
  QCOMPARE(hand.shape(), Qt::BitmapCursor);
  QCOMPARE(hand.hotSpot(), QPoint(6, 0));
  const QImage shape = hand.bitmap().toImage();
  const QImage mask = hand.mask().toImage();
  QCOMPARE(shape.size(), QSize(32, 32));
  // The finger tip is a black, opaque pixel; the corner opposite is clear.
  QCOMPARE(shape.pixelColor(6, 0), QColor(Qt::black));
  QCOMPARE(mask.pixelColor(6, 0), QColor(Qt::black));
  QCOMPARE(mask.pixelColor(31, 0), QColor(Qt::white));
}

void AboutBoxTest::keys() {
  GuiRig rig;
  rig.Start();
  {
    auto box = OpenBox(rig);
    QVERIFY(QTest::qWaitForWindowActive(box.get()));
    // "O.K." has the focus from the start: Return is its click.
    QVERIFY(box->OkButton()->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(!box->isVisible());
    QCOMPARE(box->result(), int(QDialog::Accepted));
  }
  {
    auto box = OpenBox(rig);
    QVERIFY(QTest::qWaitForWindowActive(box.get()));
    QTest::keyClick(box->OkButton(), Qt::Key_Enter, Qt::KeypadModifier);
    QVERIFY(!box->isVisible());
  }
  {
    auto box = OpenBox(rig);
    QTest::keyClick(box.get(), Qt::Key_Escape);
    QVERIFY(!box->isVisible());
    QCOMPARE(box->result(), int(QDialog::Rejected));
  }
  {
    auto box = OpenBox(rig);
    QVERIFY(box->close());
    QVERIFY(!box->isVisible());
  }
}

// From "O.K." Tab reaches the two links; Return, Enter or Space opens the one
// with the focus, which shows it. A screen reader finds them as links and
// can open them.
void AboutBoxTest::linksByKeyboardAndReader() {
  GuiRig rig;
  rig.Start();
  auto box = OpenBox(rig);
  QVERIFY(QTest::qWaitForWindowActive(box.get()));
  const std::string mail = "mailto:torvane@example.org", web = "https://torvane.example.org/";
  QVERIFY(box->OkButton()->hasFocus());
  const QImage unfocused = box->grab().toImage();
  QTest::keyClick(box.get(), Qt::Key_Tab);
  QWidget* first = QApplication::focusWidget();
  QVERIFY(first && first != box->OkButton() && first != box.get());
  QVERIFY(box->grab().toImage() != unfocused);
  QTest::keyClick(first, Qt::Key_Return);
  QTest::keyClick(box.get(), Qt::Key_Tab);
  QWidget* second = QApplication::focusWidget();
  QVERIFY(second != first);
  QTest::keyClick(second, Qt::Key_Space);
  QTest::keyClick(second, Qt::Key_Enter, Qt::KeypadModifier);
  QCOMPARE(rig.Desktop().links, (std::vector<std::string>{mail, web, web}));
  QVERIFY(box->isVisible());
  QTest::keyClick(box.get(), Qt::Key_Tab);
  QVERIFY(box->OkButton()->hasFocus());

  rig.Desktop().links.clear();
  QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(box.get());
  QStringList names;
  for (int i = 0; i < reader->childCount(); ++i) {
    QAccessibleInterface* child = reader->child(i);
    if (child->role() != QAccessible::Link) continue;
    names << child->text(QAccessible::Name);
    child->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  }
  QCOMPARE(names, (QStringList{"torvane@example.org", "https://torvane.example.org"}));
  QCOMPARE(rig.Desktop().links, (std::vector<std::string>{mail, web}));
}

void AboutBoxTest::layoutKeepsClear() {
  GuiRig rig;
  rig.Start();
  auto box = OpenBox(rig);
  const QRect mail = LinkArea(kEmailLink, box->EmailFont(), EmailLinkText());
  const QRect web = LinkArea(kWebLink, box->WebFont(), WebLinkText());
  const QRect banner(10, 10, 363, 45);
  QCOMPARE(QFontMetrics(box->EmailFont()).height(), kLinkFontHeight);
  // Each address ends before its underline does.
  QVERIFY(mail.right() < kEmailLink.lineEnd);
  QVERIFY(web.right() < kWebLink.lineEnd);
  QList<QWidget*> controls;
  for (QLabel* label : box->findChildren<QLabel*>()) controls << label;
  controls << box->OkButton();
  for (const QWidget* control : controls) {
    const QRect r = control->geometry();
    QVERIFY2(!r.intersects(mail) && !r.intersects(web) && !r.intersects(banner),
             qPrintable(control->objectName() + control->metaObject()->className()));
    QVERIFY(box->rect().contains(r));
  }
  QVERIFY(box->rect().contains(mail | web | banner));
}

void AboutBoxTest::paintsLinksAndBanner() {
  GuiRig rig;
  rig.Start();
  auto box = OpenBox(rig);
  const QImage painted = box->grab().toImage();
  const QColor blue(0x33, 0x33, 0xCC);
  QCOMPARE(painted.pixelColor(150, 230), blue);
  QCOMPARE(painted.pixelColor(259, 230), blue);
  QVERIFY(painted.pixelColor(260, 230) != blue);
  QCOMPARE(painted.pixelColor(85, 281), blue);
  QCOMPARE(painted.pixelColor(283, 281), blue);
  QVERIFY(painted.pixelColor(284, 281) != blue);
  const QImage banner = LoadBanner().toImage();
  for (const QPoint p : {QPoint(0, 0), QPoint(180, 25), QPoint(362, 44)})
    QCOMPARE(painted.pixelColor(QPoint(10, 10) + p), banner.pixelColor(p));
}

// Without a mail program or a browser the desktop only writes a line on the
// terminal: the user gets a box that says what to do instead.
void AboutBoxTest::aLinkNoProgramTakesGetsABox() {
  GuiRig rig;
  rig.Start();
  rig.Desktop().linksOpen = false;
  auto box = OpenBox(rig);
  QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(box.get());
  for (int i = 0; i < reader->childCount(); ++i) {
    QAccessibleInterface* child = reader->child(i);
    if (child->role() == QAccessible::Link)
      child->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  }
  QCOMPARE(rig.Desktop().errors,
           (std::vector<std::string>{
               "No mail program could be started for torvane@example.org. Write to that address "
               "from the mail program you use.",
               "No web browser could be started for https://torvane.example.org/. Open that "
               "address in the browser you use."}));
  QVERIFY(box->isVisible());
  // A link that opens says nothing more.
  rig.Desktop().linksOpen = true;
  rig.Desktop().errors.clear();
  for (int i = 0; i < reader->childCount(); ++i) {
    QAccessibleInterface* child = reader->child(i);
    if (child->role() == QAccessible::Link)
      child->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  }
  QCOMPARE(rig.Desktop().links.size(), std::size_t(4));
  QVERIFY(rig.Desktop().errors.empty());
}

QTEST_MAIN(AboutBoxTest)
#include "AboutBoxTest.moc"
