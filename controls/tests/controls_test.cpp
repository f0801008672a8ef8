// The panel controls under the offscreen platform: the input rules of the picture toggle button,
// its pictures, placement and tooltips, the font label, the picture button and the pictures, and
// the side dialogs' shared helpers.
#include <QAccessible>
#include <QDialog>
#include <QEnterEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

#include "controls/dialog_helpers.h"
#include "controls/font_static.h"
#include "controls/frame_group_box.h"
#include "controls/icon_toggle_button.h"
#include "controls/panel_pictures.h"
#include "controls/picture_button_static.h"

using controls::FontStatic;
using controls::IconToggleButton;
using controls::PictureButtonStatic;

namespace {

QPixmap solid(QSize size, Qt::GlobalColor colour) {
  QPixmap p(size);
  p.fill(colour);
  return p;
}

void enter(QWidget* w) {
  QEnterEvent e(QPointF(1, 1), QPointF(1, 1), w->mapToGlobal(QPointF(1, 1)));
  QApplication::sendEvent(w, &e);
}

void leave(QWidget* w) {
  QEvent e(QEvent::Leave);
  QApplication::sendEvent(w, &e);
}

// A dialog moved by its surface, as the side dialogs are.
class DraggedDialog : public QDialog {
 protected:
  void mousePressEvent(QMouseEvent* event) override { drag_.press(this, event); }
  void mouseMoveEvent(QMouseEvent* event) override { drag_.move(this, event); }
  void mouseReleaseEvent(QMouseEvent*) override { drag_.release(); }

 private:
  controls::SurfaceDrag drag_;
};

void moveWithButtons(QWidget* w, QPoint to, Qt::MouseButtons buttons) {
  QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(w->mapToGlobal(to)), Qt::NoButton,
                   buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &move);
}

}  // namespace

class ControlsTest : public QObject {
  Q_OBJECT

 private slots:
  void toggleClickInvertsAndNotifiesAfterwards() {
    QWidget parent;
    IconToggleButton button(IconToggleButton::Kind::Toggle, &parent);
    button.setGeometry(0, 0, 72, 36);
    parent.show();
    bool checkedWhenNotified = false;
    int clicks = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&] {
      ++clicks;
      checkedWhenNotified = button.GetCheck();
    });
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(clicks, 1);
    QVERIFY(checkedWhenNotified);  // the check changed before the parent heard of the click
    QTest::mouseClick(&button, Qt::LeftButton);
    QVERIFY(!button.GetCheck());
    QTest::keyClick(&button, Qt::Key_Space);
    QVERIFY(button.GetCheck());
    QCOMPARE(clicks, 3);
  }

  void pressedFollowsThePointerAndAReleaseOutsideChangesNothing() {
    QWidget parent;
    parent.resize(200, 100);
    IconToggleButton button(IconToggleButton::Kind::Toggle, &parent);
    button.setGeometry(10, 10, 72, 36);
    parent.show();
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(button.isPressed());
    QTest::mouseMove(&button, QPoint(150, 80));
    QVERIFY(!button.isPressed());
    QTest::mouseMove(&button, QPoint(6, 6));
    QVERIFY(button.isPressed());
    QTest::mouseMove(&button, QPoint(150, 80));
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(150, 80));
    QVERIFY(!button.GetCheck());
    QCOMPARE(clicked.count(), 0);
    QVERIFY(!button.isPressed());
  }

  void radioSetsAndClearsItsGroupAndPushNeverChecks() {
    QWidget parent;
    IconToggleButton a(IconToggleButton::Kind::Radio, &parent);
    IconToggleButton b(IconToggleButton::Kind::Radio, &parent);
    IconToggleButton push(IconToggleButton::Kind::Push, &parent);
    b.move(0, 40);
    push.move(0, 80);
    parent.show();
    QTest::mouseClick(&a, Qt::LeftButton);
    QVERIFY(a.GetCheck());
    QTest::mouseClick(&a, Qt::LeftButton);  // a radio button is set, never inverted
    QVERIFY(a.GetCheck());
    b.SetCheck(true);
    QVERIFY(!a.GetCheck());
    QSignalSpy pushed(&push, &QAbstractButton::clicked);
    QTest::mouseClick(&push, Qt::LeftButton);
    push.SetCheck(true);
    QVERIFY(!push.GetCheck());
    QCOMPARE(pushed.count(), 1);
    QVERIFY(push.pushLike());
  }

  void picturesFollowTheStateWithFallbacks() {
    QWidget parent;
    IconToggleButton button(IconToggleButton::Kind::Toggle, &parent);
    button.resize(72, 36);
    QPixmap normal = solid({8, 8}, Qt::red), checked = solid({8, 8}, Qt::green),
            hot = solid({8, 8}, Qt::blue);
    button.SetIcons(normal, IconToggleButton::IconPlacement::TopCentre, checked, hot);
    parent.show();
    QCOMPARE(button.currentIcon().cacheKey(), normal.cacheKey());
    enter(&button);
    QVERIFY(button.isHot());
    QCOMPARE(button.currentIcon().cacheKey(), hot.cacheKey());
    button.SetCheck(true);
    QCOMPARE(button.currentIcon().cacheKey(), checked.cacheKey());
    leave(&button);
    QVERIFY(!button.isHot());

    // Without checked and hot pictures the normal one stays.
    button.SetIcons(normal);
    enter(&button);
    QCOMPARE(button.currentIcon().cacheKey(), normal.cacheKey());
  }

  void iconPlacement_data() {
    QTest::addColumn<int>("placement");
    QTest::addColumn<QSize>("button");
    QTest::addColumn<QSize>("icon");
    QTest::addColumn<QPoint>("topLeft");
    using P = IconToggleButton::IconPlacement;
    QTest::newRow("left") << int(P::Left) << QSize(100, 40) << QSize(16, 16) << QPoint(4, 12);
    QTest::newRow("right") << int(P::Right) << QSize(100, 40) << QSize(16, 16) << QPoint(80, 12);
    QTest::newRow("top centre") << int(P::TopCentre) << QSize(100, 40) << QSize(16, 16)
                                << QPoint(42, 4);
    // Taller than half the button: clamped to the top edge.
    QTest::newRow("side key") << int(P::TopCentre) << QSize(72, 36) << QSize(72, 36)
                              << QPoint(0, 0);
  }

  void iconPlacement() {
    QFETCH(int, placement);
    QFETCH(QSize, button);
    QFETCH(QSize, icon);
    QFETCH(QPoint, topLeft);
    IconToggleButton b;
    b.resize(button);
    b.SetIcons(solid(icon, Qt::red), static_cast<IconToggleButton::IconPlacement>(placement));
    QCOMPARE(b.iconRect(), QRect(topLeft, icon));
    // A push-like button shifts its pressed picture one pixel right and down.
    b.setPushLike(true);
    b.SetCheck(true);
    QCOMPARE(b.iconRect().topLeft(), topLeft + QPoint(1, 1));
  }

  void tooltipsShowTheCheckedTextAndSingleAmpersands() {
    IconToggleButton b;
    b.SetTooltip(QStringLiteral("Time && Period"), QStringLiteral("Time && Period (open)"));
    QCOMPARE(b.tooltipShown(), QStringLiteral("Time & Period"));
    QCOMPARE(b.accessibleName(), QStringLiteral("Time & Period"));
    b.SetCheck(true);
    QCOMPARE(b.tooltipShown(), QStringLiteral("Time & Period (open)"));
    QVERIFY(b.toolTip().contains(QStringLiteral("Time &amp; Period (open)")));
    b.SetTooltip(QStringLiteral("Run"));  // an empty checked text leaves the normal one
    QCOMPARE(b.tooltipShown(), QStringLiteral("Run"));
  }

  void drawsTheCheckedPictureAndAGreyedOneWhenDisabled() {
    QWidget parent;
    IconToggleButton b(IconToggleButton::Kind::Toggle, &parent);
    b.resize(72, 36);
    b.SetIcons(controls::panelPicture(controls::picture::kFreqRatioKey),
               IconToggleButton::IconPlacement::TopCentre,
               controls::panelPicture(controls::picture::kFreqRatioKeyLit));
    parent.show();
    QImage normal = b.grab().toImage();
    b.SetCheck(true);
    QImage checked = b.grab().toImage();
    QVERIFY(normal != checked);
    // The checked picture over the button face, copied unchanged from the off-screen image.
    QImage expected(checked.size(), QImage::Format_ARGB32_Premultiplied);
    expected.fill(b.palette().color(QPalette::Button));
    {
      QPainter painter(&expected);
      painter.drawPixmap(0, 0, controls::panelPicture(controls::picture::kFreqRatioKeyLit));
    }
    QCOMPARE(checked.convertToFormat(QImage::Format_ARGB32_Premultiplied), expected);
    b.SetCheck(false);
    b.setEnabled(false);
    QImage disabled = b.grab().toImage();
    QVERIFY(disabled != normal);
  }

  void fontStaticDrawsWithItsOwnFont() {
    FontStatic s;
    s.resize(200, 30);
    s.setText(QStringLiteral("10.0000000000 M Hz"));
    s.SetFont(QStringLiteral("Verdana"), 17, QColor(0, 128, 128), 0x41);
    QCOMPARE(s.drawingFont().weight(), QFont::Black);
    // 17 is the cell height (ascent and descent), not the em size.
    QVERIFY(s.drawingFont().pixelSize() < 17);
    QVERIFY(std::abs(QFontMetricsF(s.drawingFont()).height() - 17) <= 1);
    QCOMPARE(s.textAlignment(), Qt::AlignLeft);
    QVERIFY(controls::fallbackFamilies(QStringLiteral("Verdana"))
                .contains(QStringLiteral("DejaVu Sans")));
    QVERIFY(!QFontInfo(s.drawingFont()).family().isEmpty());
    s.SetBackgroundColour(Qt::white);
    QImage image = s.grab().toImage();
    bool teal = false;
    for (int y = 0; y < image.height() && !teal; ++y) {
      for (int x = 0; x < image.width() && !teal; ++x)
        teal = image.pixelColor(x, y) == QColor(0, 128, 128);
    }
    QVERIFY(teal);
    QCOMPARE(image.pixelColor(199, 29), QColor(Qt::white));
    s.SetFont(QStringLiteral("Times New Roman"), 22, Qt::black, 0x21);
    QCOMPARE(s.textAlignment(), Qt::AlignHCenter);
    QCOMPARE(s.drawingFont().weight(), QFont::Black);
    // The readouts are read by screen readers as their shown text.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&s);
    QCOMPARE(a->text(QAccessible::Name), QStringLiteral("10.0000000000 M Hz"));
  }

  void pictureButtonShowsPressedAndHoverPictures() {
    QWidget parent;
    PictureButtonStatic b(&parent);
    b.resize(32, 32);
    b.setPictures(controls::panelPicture(controls::picture::kExit),
                  controls::panelPicture(controls::picture::kExitPressed),
                  controls::panelPicture(controls::picture::kExitHover));
    b.setTooltipText(QStringLiteral("Exit ..."));
    parent.show();
    QCOMPARE(b.accessibleName(), QStringLiteral("Exit"));
    QCOMPARE(b.toolTip(), QStringLiteral("Exit ..."));
    enter(&b);
    QCOMPARE(b.shown(), PictureButtonStatic::Shown::Hover);
    QSignalSpy clicked(&b, &QAbstractButton::clicked);
    QTest::mousePress(&b, Qt::LeftButton);
    QCOMPARE(b.shown(), PictureButtonStatic::Shown::Pressed);
    QTest::mouseRelease(&b, Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);
    leave(&b);
    QCOMPARE(b.shown(), PictureButtonStatic::Shown::Normal);
  }

  void everyPictureTheWindowAndDialogsUseExists() {
    QImage program = controls::panelPicture(controls::picture::kProgramIcon).toImage();
    QCOMPARE(program.size(), QSize(32, 32));
    QVERIFY(program.pixelColor(16, 16).alpha() == 255);  // the drawing itself, not an empty frame
    QVERIFY(!controls::programIcon().isNull());
    for (int n = 192; n <= 200; ++n) QCOMPARE(controls::panelPicture(n).size(), QSize(32, 32));
    const int keys[] = {209, 210, 213, 214, 217, 218, 221, 222, 223, 224,
                        225, 226, 227, 228, 229, 230, 231, 232, 233, 234};
    for (int n : keys) QCOMPARE(controls::panelPicture(n).size(), QSize(72, 36));
    for (int n : {211, 212, 219, 220, 235, 236}) {
      QCOMPARE(controls::panelPicture(n).size(), QSize(32, 32));
    }
    // Normal and checked pictures differ (the lamp), so a checked button can be seen.
    QVERIFY(controls::panelPicture(controls::picture::kRunKey).toImage() !=
            controls::panelPicture(controls::picture::kRunKeyLit).toImage());
    QVERIFY(controls::panelPicture(215).isNull());  // a number between the side keys, unused
    QCOMPARE(controls::panelPicture(controls::picture::kFreqRatioKey, 2.0).size(), QSize(144, 72));
    // The function keys' faces: any size, the lit one different.
    QImage unlit = controls::keyFace(QSize(112, 24), false, false).toImage();
    QCOMPARE(unlit.size(), QSize(112, 24));
    QVERIFY(unlit != controls::keyFace(QSize(112, 24), true, false).toImage());
    QVERIFY(unlit != controls::keyFace(QSize(112, 24), false, true).toImage());
  }

  void frameGroupBoxPlacesItsCaption() {
    controls::FrameGroupBox box;
    box.resize(300, 175);
    box.setTitle(QStringLiteral("CH1"));
    int left = box.captionRect().left();
    box.setCaptionAlignment(Qt::AlignRight);
    QVERIFY(box.captionRect().left() > 200);
    box.setCaptionAlignment(Qt::AlignHCenter);
    QVERIFY(box.captionRect().left() > left && box.captionRect().left() < 150);
    box.setIcon(solid({12, 12}, Qt::red));
    QVERIFY(box.captionRect().left() > left);
  }

  void aDialogFollowsALeftDragOfItsSurfaceOnly() {
    DraggedDialog dlg;
    dlg.resize(200, 150);
    dlg.move(100, 100);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    const QPoint start = dlg.pos();
    const QPoint at(40, 30);

    // A right press and a move without a press leave it where it is.
    QTest::mousePress(&dlg, Qt::RightButton, {}, at);
    moveWithButtons(&dlg, at + QPoint(25, 25), Qt::RightButton);
    QTest::mouseRelease(&dlg, Qt::RightButton, {}, at + QPoint(25, 25));
    moveWithButtons(&dlg, at + QPoint(25, 25), Qt::LeftButton);
    QCOMPARE(dlg.pos(), start);

    // A left drag moves it by the pointer's way; after the release it stays.
    QTest::mousePress(&dlg, Qt::LeftButton, {}, at);
    moveWithButtons(&dlg, at + QPoint(30, 20), Qt::LeftButton);
    QCOMPARE(dlg.pos(), start + QPoint(30, 20));
    QTest::mouseRelease(&dlg, Qt::LeftButton, {}, at);
    const QPoint dropped = dlg.pos();
    moveWithButtons(&dlg, QPoint(5, 5), Qt::LeftButton);
    QCOMPARE(dlg.pos(), dropped);
  }

  void accessibleCaptionDropsTrailingDotsColonsAndSpaces_data() {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("name");
    QTest::newRow("tooltip dots") << QStringLiteral("Exit ...") << QStringLiteral("Exit");
    QTest::newRow("label colon") << QStringLiteral("Record count :")
                                 << QStringLiteral("Record count");
    QTest::newRow("full-width colon") << QString::fromUtf8("\xe8\xae\xb0\xe5\xbd\x95\xef\xbc\x9a")
                                      << QString::fromUtf8("\xe8\xae\xb0\xe5\xbd\x95");
    QTest::newRow("surrounding white space") << QStringLiteral(" To:\t") << QStringLiteral("To:");
    QTest::newRow("inner dots stay")
        << QStringLiteral("No. of dots") << QStringLiteral("No. of dots");
    QTest::newRow("only punctuation") << QStringLiteral(" .: ") << QString();
  }

  void accessibleCaptionDropsTrailingDotsColonsAndSpaces() {
    QFETCH(QString, caption);
    QFETCH(QString, name);
    QCOMPARE(controls::accessibleCaption(caption), name);
  }

  void exitPictureButtonIsNamedAndDrawn() {
    QWidget parent;
    PictureButtonStatic* exit = controls::exitPictureButton(&parent, 1319);
    QCOMPARE(exit->objectName(), QStringLiteral("c1319"));
    QCOMPARE(exit->toolTip(), QStringLiteral("Exit ..."));
    QCOMPARE(exit->accessibleName(), QStringLiteral("Exit"));
    PictureButtonStatic drawn(&parent);
    drawn.setPictures(controls::panelPicture(controls::picture::kExit),
                      controls::panelPicture(controls::picture::kExitPressed),
                      controls::panelPicture(controls::picture::kExitHover));
    exit->resize(32, 32);
    drawn.resize(32, 32);
    QCOMPARE(exit->grab().toImage(), drawn.grab().toImage());
    enter(exit);
    enter(&drawn);
    QCOMPARE(exit->grab().toImage(), drawn.grab().toImage());
  }
};

QTEST_MAIN(ControlsTest)
#include "controls_test.moc"
