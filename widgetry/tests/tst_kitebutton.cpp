// The state-painted button: state keys, no fall-back between keys, painting of the current key,
// the click cooldown, the related-widget band and the leave of a hidden button.
#include "KiteButton.h"
#include "WidgetPaint.h"

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace kite_components;
using widget_paint::paintOf;

namespace {

// Gives the tests access to the pressed flag, so that combinations such as pressed without hover
// can be set up without sending mouse events.
class ProbeButton : public KiteButton
{
public:
    using KiteButton::KiteButton;
    void setPressedFlag(bool on) { m_pressed = on; }
};

void activate(QWidget &window)
{
    // A failed QVERIFY returns from this helper and not from the test that called it, so a test
    // that depends on activation should check it again, as currentKey does.
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

} // namespace

class tst_KiteButton : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keyFormat();
    void currentKey_data();
    void currentKey();
    void hoverSpecialJudgeInInactiveWindow();
    void noFallbackBetweenKeys();
    void gradient_data();
    void gradient();
    void firstImageWins();
    void cooldown_data();
    void cooldown();
    void droppedPressDoesNotRestartCooldown();
    void relatedWidgetBand_data();
    void relatedWidgetBand();
    void hidingHoveredButtonEndsHover();
    void tooltipTargetsTheButton();
    void hidingUnenteredButtonLeavesOthersAlone_data();
    void hidingUnenteredButtonLeavesOthersAlone();
    void leavingHidesOnlyItsOwnTip();
    void buttonInfo();
};

void tst_KiteButton::keyFormat()
{
    KiteButton button;
    // The key is the number of the state, an underscore and the number of the Qt check state:
    // unchecked 0, partially checked 1, checked 2. Disabled and partially checked gives "3_1".
    QCOMPARE(button.GetPaintParamsKey(KiteButton::Normal, Qt::Unchecked), QStringLiteral("0_0"));
    QCOMPARE(button.GetPaintParamsKey(KiteButton::Hover, Qt::Checked), QStringLiteral("1_2"));
    QCOMPARE(button.GetPaintParamsKey(KiteButton::Disabled, Qt::PartiallyChecked),
             QStringLiteral("3_1"));
}

void tst_KiteButton::currentKey_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("pressed");
    QTest::addColumn<bool>("hovered");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QString>("key");
    // The rows fix the order of precedence: disabled comes first, then an inactive window, which
    // reads as normal, then pressed, then hover. The check state is kept throughout, so an
    // inactive, pressed and checked button is "0_2".
    QTest::newRow("normal") << true << true << false << false << false << "0_0";
    QTest::newRow("hover") << true << true << false << true << false << "1_0";
    QTest::newRow("pressed wins over hover") << true << true << true << true << false << "2_0";
    QTest::newRow("pressed checked") << true << true << true << false << true << "2_2";
    QTest::newRow("hover checked") << true << true << false << true << true << "1_2";
    QTest::newRow("inactive hovered") << true << false << false << true << false << "0_0";
    QTest::newRow("inactive pressed") << true << false << true << false << true << "0_2";
    QTest::newRow("disabled wins") << false << true << true << true << true << "3_2";
    QTest::newRow("disabled inactive") << false << false << false << false << false << "3_0";
}

void tst_KiteButton::currentKey()
{
    QFETCH(bool, enabled);
    QFETCH(bool, active);
    QFETCH(bool, pressed);
    QFETCH(bool, hovered);
    QFETCH(bool, checked);
    QFETCH(QString, key);
    QWidget window;
    window.resize(200, 100);
    auto *button = new ProbeButton(&window);
    button->setGeometry(10, 10, 80, 30);
    button->setCheckable(true);
    button->setChecked(checked);
    // In the rows without activation the window is not shown at all, which is enough to make it
    // inactive.
    if (active)
        activate(window);
    button->setEnabled(enabled);
    button->setPressedFlag(pressed);
    // Set by hand and last, because showing the window can bring real enter events that change the
    // attribute. The key is then read from the state as it stands, with no event in between.
    button->setAttribute(Qt::WA_UnderMouse, hovered);
    // Checks the setup itself: a window that did not become active would give "0_x" keys, and a
    // failure further down would point at the wrong cause.
    QCOMPARE(button->isActiveWindow(), active);
    QCOMPARE(button->CurrentStyleKey(), key);
}

void tst_KiteButton::hoverSpecialJudgeInInactiveWindow()
{
    QWidget window;
    window.resize(200, 100);
    auto *button = new KiteButton(&window);
    button->setGeometry(10, 10, 80, 30);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCursor::setPos(button->mapToGlobal(QPoint(40, 15)));
    QTRY_COMPARE(QCursor::pos(), button->mapToGlobal(QPoint(40, 15)));
    // Whether a shown window becomes active depends on the platform. If it did, a second window
    // has to take the activation away, otherwise the test goes straight on with the inactive
    // window.
    if (window.isActiveWindow()) {
        auto *other = new QWidget;
        // The second window has no parent, so it deletes itself when close is called at the end of
        // this branch.
        other->setAttribute(Qt::WA_DeleteOnClose);
        other->resize(50, 50);
        activate(*other);
        QTRY_VERIFY(!window.isActiveWindow());
        QTest::qWait(0);
        QCOMPARE(button->CurrentStyleKey(), QStringLiteral("0_0"));
        // Nothing but the flag changes between the two checks. The cursor is over the button in
        // both, yet in an inactive window hover counts only with the flag set.
        button->SetHoverSpecialJudge(true);
        QCOMPARE(button->CurrentStyleKey(), QStringLiteral("1_0"));
        other->close();
        return;
    }
    QCOMPARE(button->CurrentStyleKey(), QStringLiteral("0_0"));
    button->SetHoverSpecialJudge(true);
    QCOMPARE(button->CurrentStyleKey(), QStringLiteral("1_0"));
}

void tst_KiteButton::noFallbackBetweenKeys()
{
    QWidget window;
    window.resize(200, 100);
    auto *button = new ProbeButton(&window);
    button->setGeometry(0, 0, 40, 20);
    // The window has to be active, since a hovered button in an inactive one keeps the key "0_0"
    // and the missing hover colour would go unnoticed.
    activate(window);
    button->SetBackgroundColorParams({{KiteButton::Normal, Qt::Unchecked}},
                                     QStringLiteral("#FF0000"));
    QCOMPARE(paintOf(*button).pixelColor(20, 10), QColor(0xFF, 0, 0));
    button->setAttribute(Qt::WA_UnderMouse, true);
    // Setting the attribute sends no event, so the button has to be told to pick up the parameters
    // of its new key, "1_0".
    button->UpdatePaintParams();
    // No colour was given for the hover key, and the one for normal is not used in its place, so
    // the pixel stays transparent.
    QCOMPARE(paintOf(*button).pixelColor(20, 10).alpha(), 0);
    // The all-state form fills every key, the hovered one among them.
    button->SetBackgroundColorParams(QStringLiteral("#00FF00"));
    QCOMPARE(paintOf(*button).pixelColor(20, 10), QColor(0, 0xFF, 0));
}

void tst_KiteButton::gradient_data()
{
    QTest::addColumn<QString>("gradient");
    QTest::addColumn<QColor>("top");
    QTest::addColumn<QColor>("bottom");
    // A gradient needs at least two colours. With one, nothing is painted, and the green
    // background colour set in the test does not step in either.
    QTest::newRow("single colour is transparent")
        << "#FF0000" << QColor(Qt::transparent) << QColor(Qt::transparent);
    QTest::newRow("comma separated") << "#FF0000,#0000FF" << QColor(0xFF, 0, 0) << QColor(0, 0, 0xFF);
    // The blank after the semicolon is part of the case: the second colour has to be read despite
    // it.
    QTest::newRow("semicolon separated")
        << "#0000FF; #FF0000" << QColor(0, 0, 0xFF) << QColor(0xFF, 0, 0);
}

void tst_KiteButton::gradient()
{
    QFETCH(QString, gradient);
    QFETCH(QColor, top);
    QFETCH(QColor, bottom);
    KiteButton button;
    // With a height of 101, rows 0 and 100 are the first and the last, which is where the two end
    // colours are looked for.
    button.resize(40, 101);
    button.SetBackgroundColorParams(QStringLiteral("#00FF00")); // never consulted
    button.SetBackgroundGradientParams(gradient);
    const QImage image = paintOf(button);
    const auto close = [](const QColor &a, const QColor &b) {
        // The end rows can lie slightly inside the gradient, so each channel may be off by 8.
        // Alpha is compared too, which tells a transparent result from a black one.
        return qAbs(a.red() - b.red()) <= 8 && qAbs(a.blue() - b.blue()) <= 8
               && qAbs(a.green() - b.green()) <= 8 && qAbs(a.alpha() - b.alpha()) <= 8;
    };
    QVERIFY2(close(image.pixelColor(20, 0), top), qPrintable(image.pixelColor(20, 0).name()));
    QVERIFY2(close(image.pixelColor(20, 100), bottom),
             qPrintable(image.pixelColor(20, 100).name()));
}

void tst_KiteButton::firstImageWins()
{
    KiteButton button;
    button.resize(30, 30);
    QImage red(8, 8, QImage::Format_ARGB32);
    red.fill(Qt::red);
    QImage blue(8, 8, QImage::Format_ARGB32);
    blue.fill(Qt::blue);
    const KiteButton::StateMap normal{{KiteButton::Normal, Qt::Unchecked}};
    button.SetBackgroundImg(normal, red);
    // The second image for the same key is ignored and does not replace the first. Code that wants
    // to change a picture cannot rely on a second call.
    button.SetBackgroundImg(normal, blue);
    // The pixel is covered whether the 8 x 8 image is centred, from 11 to 18, or stretched over
    // the button, so the check does not depend on how it is laid out.
    QCOMPARE(paintOf(button).pixelColor(15, 15), QColor(Qt::red));
    // An image wins over the background colour of the same key.
    button.SetBackgroundColorParams(QStringLiteral("#00FF00"));
    QCOMPARE(paintOf(button).pixelColor(15, 15), QColor(Qt::red));
}

void tst_KiteButton::cooldown_data()
{
    QTest::addColumn<int>("cooldown");
    QTest::addColumn<int>("gap");
    QTest::addColumn<int>("clicks");
    // The columns are the cooldown and the pause between two clicks, both in milliseconds, and the
    // number of clicks that get through. After 50 of 2000 the second is dropped, after 250 of 100
    // it counts.
    QTest::newRow("second press inside the cooldown") << 2000 << 50 << 1;
    QTest::newRow("cooldown off") << 0 << 0 << 2;
    QTest::newRow("negative cooldown is off") << -5 << 0 << 2;
    QTest::newRow("second press after the cooldown") << 100 << 250 << 2;
}

void tst_KiteButton::cooldown()
{
    QFETCH(int, cooldown);
    QFETCH(int, gap);
    QFETCH(int, clicks);
    KiteButton button;
    button.resize(60, 30);
    button.SetClickCooldown(cooldown);
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    // Both signals are counted because a dropped press has to be swallowed whole. A pressed signal
    // without its click would leave listeners with half of the pair.
    QSignalSpy pressed(&button, &QAbstractButton::pressed);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(30, 15));
    QTest::qWait(gap);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(30, 15));
    QCOMPARE(clicked.count(), clicks);
    QCOMPARE(pressed.count(), clicks);
}

void tst_KiteButton::droppedPressDoesNotRestartCooldown()
{
    KiteButton button;
    button.resize(60, 30);
    // The clicks come at about 0, 300 and 700 ms. The last is 700 after the first, past the 600,
    // but only 400 after the dropped one. If the dropped press restarted the cooldown, the count
    // would be 1.
    button.SetClickCooldown(600);
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(30, 15));
    QTest::qWait(300);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(30, 15)); // dropped
    QTest::qWait(400);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(30, 15));
    QCOMPARE(clicked.count(), 2);
}

void tst_KiteButton::relatedWidgetBand_data()
{
    QTest::addColumn<QPoint>("cursor"); // in window coordinates
    QTest::addColumn<bool>("relatedVisible");
    QTest::addColumn<int>("leaves");
    // The button covers y 10 to 39 and the drop-down x 10 to 109, y 45 to 114. The point (30, 41)
    // is in the gap between them and still counts as inside, so the cursor can cross over without
    // a leave.
    QTest::newRow("inside the drop-down") << QPoint(50, 80) << true << 0;
    QTest::newRow("just below the button") << QPoint(30, 41) << true << 0;
    QTest::newRow("beside the drop-down") << QPoint(150, 80) << true << 1;
    QTest::newRow("below the drop-down") << QPoint(50, 140) << true << 1;
    QTest::newRow("drop-down hidden") << QPoint(50, 80) << false << 1;
}

void tst_KiteButton::relatedWidgetBand()
{
    QFETCH(QPoint, cursor);
    QFETCH(bool, relatedVisible);
    QFETCH(int, leaves);
    QWidget window;
    window.resize(200, 160);
    auto *button = new KiteButton(&window);
    button->setGeometry(20, 10, 60, 30);
    auto *dropDown = new QWidget(&window);
    dropDown->setGeometry(10, 45, 100, 70);
    // An explicit hide on the child survives the showing of its window, so the drop-down stays
    // hidden in the last row.
    dropDown->setVisible(relatedVisible);
    button->AddRelativeWidget(dropDown);
    button->AddRelativeWidget(nullptr); // ignored: the drop-down stays
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QPoint global = window.mapToGlobal(cursor);
    QCursor::setPos(global);
    // The answer depends on where the cursor is, so the test goes on only when the system reports
    // the new position.
    QTRY_COMPARE(QCursor::pos(), global);
    QSignalSpy left(button, &KiteButton::hoverLeave);
    QEvent leave(QEvent::Leave);
    // A leave event carries no position. The button has to decide from the cursor and the area of
    // the drop-down whether hoverLeave is due.
    QCoreApplication::sendEvent(button, &leave);
    QCOMPARE(left.count(), leaves);
}

void tst_KiteButton::hidingHoveredButtonEndsHover()
{
    QWidget window;
    window.resize(200, 100);
    auto *button = new KiteButton(&window);
    button->setGeometry(10, 10, 80, 30);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy entered(button, &KiteButton::hoverEnter);
    QSignalSpy left(button, &KiteButton::hoverLeave);
    // The three points are the same spot in button, window and screen coordinates. The button is
    // at (10, 10), so (5, 5) in it is (15, 15) in the window.
    QEnterEvent enter(QPointF(5, 5), QPointF(15, 15), button->mapToGlobal(QPointF(5, 5)));
    QCoreApplication::sendEvent(button, &enter);
    QCOMPARE(entered.count(), 1);
    button->hide();
    QCOMPARE(left.count(), 0); // the leave is posted, not sent
    // The leave arrives when the event loop runs. Code that hides a hovered button must not count
    // on hoverLeave having been emitted when hide returns.
    QTRY_COMPARE(left.count(), 1);
}

void tst_KiteButton::tooltipTargetsTheButton()
{
    QWidget window;
    window.resize(200, 100);
    auto *button = new KiteButton(&window);
    button->setGeometry(10, 10, 80, 30);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    KiteArrowTip::UiParams params;
    params.text_ = QStringLiteral("tip_key");
    params.target_widget_ = &window; // replaced by the button
    button->SetTooltip(params);
    auto *timer = KiteArrowTip::GetInstance()->findChild<QTimer *>();
    QVERIFY(timer);
    // The timer belongs to the shared tip and may still be running from an earlier test. Stopping
    // it makes sure that the enter below is what starts it.
    timer->stop();
    QEnterEvent enter(QPointF(5, 5), QPointF(15, 15), button->mapToGlobal(QPointF(5, 5)));
    QCoreApplication::sendEvent(button, &enter);
    QVERIFY(timer->isActive()); // the tip shows after its own delay
    // Ends the pending show, so that no tip comes up during the tests that follow.
    KiteArrowTip::GetInstance()->CancelShow();
    QVERIFY(!timer->isActive());
}

namespace {

// Shows the process tip for a screen rectangle around the cursor, a target no button owns.
void showRectangleTip(const QPoint &cursor)
{
    KiteArrowTip::UiParams params;
    params.text_ = QStringLiteral("someone_elses_tip");
    // The rectangle reaches 20 pixels to each side of the cursor, as a tip whose target is not
    // under the cursor would not show.
    params.target_rect_ = QRect(cursor - QPoint(20, 20), QSize(40, 40));
    KiteArrowTip *tip = KiteArrowTip::GetInstance();
    tip->Show(params);
    QTRY_VERIFY(tip->isVisible());
}

} // namespace

void tst_KiteButton::hidingUnenteredButtonLeavesOthersAlone_data()
{
    QTest::addColumn<bool>("hideParent");
    QTest::newRow("button hidden") << false;
    QTest::newRow("page of buttons hidden") << true;
}

void tst_KiteButton::hidingUnenteredButtonLeavesOthersAlone()
{
    QFETCH(bool, hideParent);
    QWidget window;
    window.resize(300, 200);
    auto *page = new QWidget(&window);
    page->setGeometry(0, 0, 300, 100);
    auto *button = new KiteButton(page);
    button->setGeometry(10, 10, 80, 30);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Below the page, which ends at y = 99, so the cursor is over neither the page nor the button,
    // and the button is not entered.
    const QPoint cursor = window.mapToGlobal(QPoint(200, 150));
    QCursor::setPos(cursor);
    QTRY_COMPARE(QCursor::pos(), cursor);
    showRectangleTip(cursor);
    QSignalSpy left(button, &KiteButton::hoverLeave);
    if (hideParent)
        page->hide();
    else
        button->hide();
    // Hiding a hovered button posts its leave. Delivering posted events first makes the zero count
    // mean something, since a wrongly posted leave would arrive here.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(left.count(), 0);
    QVERIFY(KiteArrowTip::GetInstance()->isVisible());
    // The tip is shared by the whole process, so it is put away by hand before the next test.
    KiteArrowTip::GetInstance()->hide();
}

void tst_KiteButton::leavingHidesOnlyItsOwnTip()
{
    QWidget window;
    window.resize(300, 200);
    auto *plain = new KiteButton(&window);
    plain->setGeometry(10, 10, 80, 30);
    auto *tipped = new KiteButton(&window);
    tipped->setGeometry(100, 10, 80, 30);
    tipped->SetTooltip(QStringLiteral("tip_key"), KiteArrowTip::Bottom);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QPoint cursor = window.mapToGlobal(QPoint(200, 150));
    QCursor::setPos(cursor);
    QTRY_COMPARE(QCursor::pos(), cursor);
    KiteArrowTip *tip = KiteArrowTip::GetInstance();

    // A button without a tip of its own passes over: the tip of the rectangle stays.
    showRectangleTip(cursor);
    // The enter and leave are sent directly while the cursor stays in the rectangle. If the tip
    // went away, it would be the doing of this button and not of a moved cursor.
    QEnterEvent enter(QPointF(5, 5), QPointF(15, 15), plain->mapToGlobal(QPointF(5, 5)));
    QCoreApplication::sendEvent(plain, &enter);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(plain, &leave);
    QVERIFY(tip->isVisible());

    // The button whose tip is up ends it, and hiding it while hovered ends it as well.
    QEnterEvent enterTipped(QPointF(5, 5), QPointF(105, 15), tipped->mapToGlobal(QPointF(5, 5)));
    QCoreApplication::sendEvent(tipped, &enterTipped);
    // The tip takes the button as its target as soon as the button is entered, before the show
    // delay is over. That is how a leaving button can tell its own tip from another.
    QVERIFY(tip->IsTargeting(tipped));
    QSignalSpy left(tipped, &KiteButton::hoverLeave);
    tipped->hide();
    QTRY_COMPARE(left.count(), 1);
    // Checked after the leave has come in, because the hide only posts it and the tip ends when it
    // is handled.
    QVERIFY(!tip->isVisible());
    // The enter above had started a show. This removes whatever is left of it before the next
    // test.
    tip->CancelShow();
}

void tst_KiteButton::buttonInfo()
{
    KiteButton button;
    // Without a payload the button returns an invalid QVariant, which callers can tell apart from
    // an empty string that was set on purpose.
    QVERIFY(!button.GetButtonInfo().isValid());
    button.SetButtonInfo(QStringLiteral("payload"));
    QCOMPARE(button.GetButtonInfo().toString(), QStringLiteral("payload"));
}

QTEST_MAIN(tst_KiteButton)
#include "tst_kitebutton.moc"
