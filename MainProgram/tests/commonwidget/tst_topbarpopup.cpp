// The top bar's popup card: where it opens for each placement, its size, where its arrow is
// drawn, and when it closes as the pointer moves between the anchor, the gap and the card.
#include "CommonWidget/nxsdktopbar_popuptipwidget.h"

#include "KiteArrowTip.h"
#include "KiteIconTextButton.h"
#include "KiteStyleManager.h"
#include "translation/TranslationManager.h"

#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

using kite_components::KiteArrowTip;
using kite_components::KiteButton;
using kite_components::KiteIconTextButton;

namespace {

// The card's button is found through this object name, so the string must equal the one the widget
// sets; with any other name findChild() returns null.
const QString kButtonName = QStringLiteral("TopBarPopupWidget_texticon_btn");
// The image cards in these tests end at x 595 and y 489 at the latest, so a move to this point
// leaves the anchor, the gap and the card together.
const QPoint kFarAway(700, 560);

// A frameless window exactly as big as its one child, the anchor, so the card never covers it.
struct Bar
{
    // Owns the window, and through it the anchor, which is the window's child. A Bar is a local of
    // the test, so it goes before the card, which lives until cleanup().
    std::unique_ptr<QWidget> window;
    QWidget *anchor = nullptr;
};

// The geometry is in global coordinates. The window has no frame, so the anchor covers exactly
// this rectangle on the screen and the expected card positions can be worked out from it directly.
Bar makeBar(const QRect &geometry)
{
    Bar bar;
    bar.window = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
    bar.window->setGeometry(geometry);
    bar.anchor = new QWidget(bar.window.get());
    // A child's geometry is relative to its window, hence the origin (0, 0) with only the size
    // taken over.
    bar.anchor->setGeometry(QRect(QPoint(0, 0), geometry.size()));
    bar.window->show();
    return bar;
}

// Moves the pointer and runs the event loop once, so that the enter and leave events the move
// causes are handled before the next check. Without the second step a test would look at the
// card's state from before the move.
void moveCursor(const QPoint &global)
{
    QCursor::setPos(global);
    QCoreApplication::processEvents();
}

// Reaches the card's private hide timer by object name. The tests read it to tell "a hide is
// pending" from "nothing is pending", which the card's visibility alone doesn't show.
QTimer *hideTimerOf(TopBarPopupWidget &card)
{
    return card.findChild<QTimer *>(QStringLiteral("TopBarPopupWidget_hideTimer"));
}

// The painted middle of the arrow, measured halfway between its tip and its base: along the
// top edge for a card below its anchor, along the left edge for one on the right.
int paintedArrowCentre(TopBarPopupWidget &card, bool alongTop)
{
    // The image starts fully transparent, so in the scan below a pixel with some alpha is one the
    // card painted itself.
    QImage image(card.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // The flags leave out DrawChildren: only the card's own painting lands in the image, not its
    // picture, text or button.
    card.render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    int first = -1;
    int last = -1;
    const int length = alongTop ? image.width() : image.height();
    for (int i = 0; i < length; ++i) {
        // The arrow strip is 10 deep, so row or column 5 runs halfway between the arrow's tip and
        // its base and crosses nothing but the arrow.
        const QRgb p = alongTop ? image.pixel(i, 5) : image.pixel(5, i);
        if (qAlpha(p) > 0) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    // The added 1 makes the result the middle of the covered span rather than of its first and
    // last index: pixels 71 to 80 give (71 + 80 + 1) / 2 = 76. When nothing was painted the result
    // is -1, which is more than 1 away from each expected value, so the caller's check fails.
    return first < 0 ? -1 : (first + last + 1) / 2;
}

} // namespace

// Each test, and each row of a data-driven test, gets a new card from init() and loses it in
// cleanup(), so no placement, text or pending hide carries over. Only the picture on disk is
// shared.
class TestTopBarPopup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void placement_data();
    void placement();
    void arrowKeepsAwayFromTheCorners_data();
    void arrowKeepsAwayFromTheCorners();
    void buttonOnlyCard_data();
    void buttonOnlyCard();
    void hover_data();
    void hover();
    void secondAnchorReleasesTheFirst();
    void showAtWithoutAnchor();
    void jumpButtonClick();
    void openingUnderTheCursorGivesTheButtonItsHover();
    void longButtonTextShowsInTheTip_data();
    void longButtonTextShowsInTheTip();

private:
    QString imagePath() const { return m_dir.filePath(QStringLiteral("card.png")); }

    QTemporaryDir m_dir;
    std::unique_ptr<TopBarPopupWidget> m_card;
};

void TestTopBarPopup::initTestCase()
{
    // Language and style are set once, before init() makes the first card.
    QVERIFY(TranslationManager::instance()->init(QStringLiteral("en_US"), QString()));
    kite_components::KiteStyleManager::Instance()->SetCurrentLang(QStringLiteral("en_US"));
    QVERIFY(m_dir.isValid());
    // The picture's 138 pixels explain the expected card heights: 138 + 12 = 150 without a strip
    // above or below, and 160 with one.
    QImage picture(138, 138, QImage::Format_RGB32);
    picture.fill(QColor(0x3A, 0x6E, 0xA5));
    QVERIFY(picture.save(imagePath()));
}

void TestTopBarPopup::init()
{
    // The pointer is parked before the card exists, so a position left by the previous test can't
    // count as being over the new card.
    moveCursor(kFarAway);
    m_card = std::make_unique<TopBarPopupWidget>();
}

void TestTopBarPopup::cleanup()
{
    m_card.reset();
}

void TestTopBarPopup::placement_data()
{
    // An image-only card is 152 by 160 with the arrow strip above or below, 152 by 150 with it
    // at a side (the image, 6 around and 10 more on the arrow's side).
    QTest::addColumn<int>("placement");
    QTest::addColumn<QRect>("anchor");
    QTest::addColumn<int>("spacing");
    QTest::addColumn<bool>("arrow");
    QTest::addColumn<QRect>("card");
    QTest::addColumn<int>("arrowPosition");
    const QRect anchor(400, 300, 40, 20);
    // Centred under the anchor: 400 + (40 - 152) / 2 = 344, and 300 + 20 + 4 = 324 for the top.
    // The arrow position is the anchor's middle seen from the card's left edge, 420 - 344 = 76.
    QTest::newRow("0 below") << 0 << anchor << 4 << true << QRect(344, 324, 152, 160) << 76;
    // The bottom edge keeps the spacing here, so the card's height counts: 300 - 4 - 160 = 136.
    QTest::newRow("1 above") << 1 << anchor << 4 << true << QRect(344, 136, 152, 160) << 76;
    // At a side the card's top lines up with the anchor's top, and the arrow position is measured
    // downwards: half of the anchor's height of 20 is 10.
    QTest::newRow("2 left") << 2 << anchor << 4 << true << QRect(244, 300, 152, 150) << 10;
    QTest::newRow("3 right") << 3 << anchor << 4 << true << QRect(444, 300, 152, 150) << 10;
    // The difference is negative and integer division rounds towards zero: (41 - 152) / 2 is -55,
    // not -56, which gives x = 345. The anchor's half, 41 / 2 = 20, puts the arrow at 420 - 345 =
    // 75.
    QTest::newRow("odd width halves truncate") << 0 << QRect(400, 300, 41, 21) << 4 << true
                                               << QRect(345, 325, 152, 160) << 75;
    QTest::newRow("wider spacing") << 0 << anchor << 10 << true << QRect(344, 330, 152, 160) << 76;
    // Without the strip the card is 10 lower in height, so above the anchor its top moves down to
    // 300 - 4 - 150 = 146. The arrow position is still reported although no arrow is shown.
    QTest::newRow("no arrow, no strip") << 1 << anchor << 4 << false << QRect(344, 146, 152, 150)
                                        << 76;
}

void TestTopBarPopup::placement()
{
    QFETCH(int, placement);
    QFETCH(QRect, anchor);
    QFETCH(int, spacing);
    QFETCH(bool, arrow);
    QFETCH(QRect, card);
    QFETCH(int, arrowPosition);
    Bar bar = makeBar(anchor);
    QVERIFY(QTest::qWaitForWindowExposed(bar.window.get()));
    // Picture, placement, spacing and arrow are set before showAt(), because the size and position
    // compared below depend on all of them.
    m_card->setImagePath(imagePath());
    m_card->setPlacement(placement);
    m_card->setAnchorSpacing(spacing);
    m_card->setArrowVisible(arrow);
    m_card->showAt(bar.anchor);
    QVERIFY(m_card->isVisible());
    QCOMPARE(m_card->geometry(), card);
    QCOMPARE(m_card->arrowPosition(), arrowPosition);
}

void TestTopBarPopup::arrowKeepsAwayFromTheCorners_data()
{
    QTest::addColumn<int>("placement");
    QTest::addColumn<QRect>("anchor");
    QTest::addColumn<int>("painted");
    QTest::newRow("below: at the anchor's middle") << 0 << QRect(400, 300, 40, 20) << 76;
    // The card's top is level with the anchor's at y = 100, so the middle of a 120 high anchor
    // lies 60 down the card's left edge.
    QTest::newRow("right of a tall anchor: at its middle") << 3 << QRect(200, 100, 30, 120) << 60;
    // A short anchor at the top of the card's edge: 10 + 8 from the corner, not 2.
    QTest::newRow("right of a short anchor: 18 from the corner") << 3 << QRect(200, 100, 30, 4)
                                                                 << 18;
}

void TestTopBarPopup::arrowKeepsAwayFromTheCorners()
{
    QFETCH(int, placement);
    QFETCH(QRect, anchor);
    QFETCH(int, painted);
    Bar bar = makeBar(anchor);
    QVERIFY(QTest::qWaitForWindowExposed(bar.window.get()));
    m_card->setImagePath(imagePath());
    m_card->setPlacement(placement);
    m_card->showAt(bar.anchor);
    // One pixel of tolerance covers the rounding of the painted edges. The scan runs along the top
    // for placement 0 and down the left edge for placement 3.
    QVERIFY(qAbs(paintedArrowCentre(*m_card, placement == 0) - painted) <= 1);
}

void TestTopBarPopup::buttonOnlyCard_data()
{
    QTest::addColumn<bool>("arrow");
    QTest::newRow("with the arrow strip") << true;
    QTest::newRow("without it") << false;
}

void TestTopBarPopup::buttonOnlyCard()
{
    QFETCH(bool, arrow);
    Bar bar = makeBar(QRect(400, 300, 40, 20));
    m_card->setButtonText(QStringLiteral("Open"));
    m_card->setArrowVisible(arrow);
    m_card->showAt(bar.anchor);
    auto *button = m_card->findChild<KiteIconTextButton *>(kButtonName);
    QVERIFY(button && button->isVisible());
    QCOMPARE(button->width(), 140);
    QCOMPARE(m_card->width(), 152);
    // The height is the button plus 6 above and 6 below, and 10 more only when the strip is there.
    // The button's own height is read from the widget, so a change of its style doesn't break the
    // test.
    QCOMPARE(m_card->height(), button->height() + 12 + (arrow ? 10 : 0));
    // A child counts as visible only while its window is. The card is open at this point, so false
    // means that the label itself is hidden and not just its parent.
    QVERIFY(!m_card->findChild<QWidget *>(QStringLiteral("TopBarPopupWidget_imageLabel"))->isVisible());
    QVERIFY(!m_card->findChild<QWidget *>(QStringLiteral("TopBarPopupWidget_textLabel"))->isVisible());
}

void TestTopBarPopup::hover_data()
{
    // Anchor at (400, 300) 40 x 20; the card below it from y = 324; the gap is y 320 to 323.
    QTest::addColumn<QList<QPoint>>("path");
    QTest::addColumn<bool>("open");
    // The three points share x = 420, the anchor's middle, so a path through them crosses from one
    // area to the next without leaving sideways.
    const QPoint onAnchor(420, 310);
    const QPoint inGap(420, 322);
    const QPoint onCard(420, 360);
    QTest::newRow("anchor, gap, card") << QList<QPoint>{onAnchor, inGap, onCard} << true;
    QTest::newRow("anchor, then resting in the gap") << QList<QPoint>{onAnchor, inGap} << true;
    QTest::newRow("anchor, gap, card, away") << QList<QPoint>{onAnchor, inGap, onCard, kFarAway}
                                             << false;
    QTest::newRow("anchor, away") << QList<QPoint>{onAnchor, kFarAway} << false;
    QTest::newRow("away and back onto the anchor at once")
        << QList<QPoint>{onAnchor, kFarAway, onAnchor} << true;
    // The card covers x 344 to 495, so x = 500 is just beside it and still keeps it open, while x
    // = 510 in the next row is too far.
    QTest::newRow("card, beside it within reach") << QList<QPoint>{onCard, QPoint(500, 360)}
                                                  << true;
    QTest::newRow("card, beside it out of reach") << QList<QPoint>{onCard, QPoint(510, 360)}
                                                  << false;
}

void TestTopBarPopup::hover()
{
    QFETCH(QList<QPoint>, path);
    QFETCH(bool, open);
    Bar bar = makeBar(QRect(400, 300, 40, 20));
    QVERIFY(QTest::qWaitForWindowExposed(bar.window.get()));
    m_card->setImagePath(imagePath());
    // The spy is connected before the card opens, so a sigHide sent by the opening itself would be
    // counted too.
    QSignalSpy hidden(m_card.get(), &TopBarPopupWidget::sigHide);
    m_card->showAt(bar.anchor);
    QVERIFY(QTest::qWaitForWindowExposed(m_card.get()));
    // Confirms the layout that the points in hover_data() are based on; with another top edge they
    // would no longer mean gap and card.
    QCOMPARE(m_card->geometry().top(), 324);

    // Quick moves are delivered together, before the hide timer can run in between.
    for (const QPoint &point : std::as_const(path))
        QCursor::setPos(point);
    QCoreApplication::processEvents();
    QTimer *timer = hideTimerOf(*m_card);
    QVERIFY(timer);
    // Waits for a pending hide to run out, or passes at once if none was started or a later move
    // stopped it. Only then is the visibility final.
    QTRY_VERIFY(!timer->isActive());
    QCOMPARE(m_card->isVisible(), open);
    QCOMPARE(hidden.count(), open ? 0 : 1);
    // One more move away from everything. A closed card must not send sigHide a second time, and
    // an open one must not send it on the move itself, since hiding waits for the timer.
    moveCursor(QPoint(kFarAway.x() - 20, kFarAway.y()));
    QCOMPARE(hidden.count(), open ? 0 : 1);
}

void TestTopBarPopup::secondAnchorReleasesTheFirst()
{
    Bar first = makeBar(QRect(200, 300, 40, 20));
    Bar second = makeBar(QRect(500, 300, 40, 20));
    QVERIFY(QTest::qWaitForWindowExposed(second.window.get()));
    m_card->setImagePath(imagePath());
    m_card->showAt(first.anchor);
    // No hide in between: the card moves straight from one anchor to the other, and from now on
    // the first must have no say in it.
    m_card->showAt(second.anchor);
    QTimer *timer = hideTimerOf(*m_card);
    // Onto the first anchor and off it again. If the card still listened to that anchor, the
    // second move would start the hide timer.
    moveCursor(QPoint(220, 310));
    moveCursor(QPoint(220, 200));
    QVERIFY(!timer->isActive());
    QVERIFY(m_card->isVisible());
    // The second anchor still counts.
    moveCursor(QPoint(520, 310));
    moveCursor(QPoint(520, 200));
    // Proves that the check above means something: the same kind of move does start the timer for
    // the anchor in use.
    QVERIFY(timer->isActive());
}

void TestTopBarPopup::showAtWithoutAnchor()
{
    m_card->setImagePath(imagePath());
    m_card->move(123, 45);
    // Has to be announced before the call. The test also fails if this exact message never comes.
    QTest::ignoreMessage(QtCriticalMsg, "[TopBarPopupWidget] targetWidget is null");
    m_card->showAt(nullptr);
    QVERIFY(m_card->isVisible());
    // With no anchor to measure from, the card opens at the position it already had.
    QCOMPARE(m_card->pos(), QPoint(123, 45));
}

void TestTopBarPopup::jumpButtonClick()
{
    Bar bar = makeBar(QRect(400, 300, 40, 20));
    m_card->setButtonText(QStringLiteral("Open"));
    QSignalSpy jumped(m_card.get(), &TopBarPopupWidget::sJumpBtnClicked);
    QSignalSpy hidden(m_card.get(), &TopBarPopupWidget::sigHide);
    m_card->showAt(bar.anchor);
    QVERIFY(QTest::qWaitForWindowExposed(m_card.get()));
    auto *button = m_card->findChild<KiteIconTextButton *>(kButtonName);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(jumped.count(), 1);
    // One click gives both signals once: the jump, and the hide that comes from the card closing
    // itself.
    QCOMPARE(hidden.count(), 1);
    QVERIFY(!m_card->isVisible());
}

void TestTopBarPopup::openingUnderTheCursorGivesTheButtonItsHover()
{
    Bar bar = makeBar(QRect(400, 300, 40, 20));
    QVERIFY(QTest::qWaitForWindowExposed(bar.window.get()));
    m_card->setButtonText(QStringLiteral("Open"));
    auto *button = m_card->findChild<KiteIconTextButton *>(kButtonName);
    // Connected before the pointer is moved, so that no hover event is missed.
    QSignalSpy entered(button, &KiteButton::hoverEnter);
    // Where the button will be once the card is open below the anchor.
    QCursor::setPos(QPoint(360, 344));
    QCoreApplication::processEvents();
    m_card->showAt(bar.anchor);
    // Checks the chosen point itself. The card opens at (344, 324), so (360, 344) is (16, 20)
    // inside it, within the button that starts 6 from the left and 16 from the top.
    QVERIFY(button->geometry().translated(m_card->pos()).contains(QPoint(360, 344)));
    QVERIFY(entered.count() >= 1);
}

void TestTopBarPopup::longButtonTextShowsInTheTip_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("elided");
    QTest::newRow("short") << QStringLiteral("Open") << false;
    QTest::newRow("long") << QStringLiteral("Open the event page of this season in the browser")
                          << true;
}

void TestTopBarPopup::longButtonTextShowsInTheTip()
{
    QFETCH(QString, text);
    QFETCH(bool, elided);
    Bar bar = makeBar(QRect(400, 300, 40, 20));
    QVERIFY(QTest::qWaitForWindowExposed(bar.window.get()));
    m_card->setButtonText(text);
    m_card->showAt(bar.anchor);
    QVERIFY(QTest::qWaitForWindowExposed(m_card.get()));
    auto *button = m_card->findChild<KiteIconTextButton *>(kButtonName);
    // The button keeps its 140 pixels whatever the text, so a long text has to be shortened.
    QCOMPARE(button->width(), 140);
    QCOMPARE(m_card->isButtonTextElided(), elided);
    moveCursor(button->mapToGlobal(QPoint(20, button->height() / 2)));
    QCoreApplication::processEvents();
    // The tip is one shared object, so the test asks whether it points at this very button: yes
    // for a shortened text, no for one that fits.
    QCOMPARE(KiteArrowTip::GetInstance()->IsTargeting(button), elided);
    // Leaves the button while it still exists, so the shared tip isn't left open on a widget that
    // cleanup() is about to delete.
    moveCursor(kFarAway);
}

// Widgets need a full QApplication, which this macro creates. The moc include below is needed
// because the class with Q_OBJECT is defined in a source file.
QTEST_MAIN(TestTopBarPopup)
#include "tst_topbarpopup.moc"
