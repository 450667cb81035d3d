// The arrow tip: placement on each side of a target inside a fixed bound rectangle (with Top
// turning into Bottom when there is no room), its width rules, the show delay and what hides
// it, and the registry of widgets that show a tip on enter.
#include "KiteArrowTip.h"
#include "KiteFrame.h"
#include "KiteLabel.h"
#include "KiteStyleManager.h"
#include "KiteTextBrowser.h"

#include <QApplication>
#include <QCursor>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

using namespace kite_components;

namespace {

// Covers x 100 to 499 and y 100 to 399, so a tip pulled in at the right ends at 500, exclusive.
// The expected numbers in placement_data are worked out from this rectangle and change with it.
const QRect kBound(100, 100, 400, 300);
const QString kLongText = QStringLiteral(
    "A tip long enough to need more than one line inside the default width of the box, so it "
    "keeps the full width");

KiteArrowTip *tip()
{
    return KiteArrowTip::GetInstance();
}

KiteLabel *arrow()
{
    // The parts of the tip are reached by object name, so renaming them in the widget makes these
    // lookups return null. initTestCase checks them once, which lets the tests use the pointers
    // directly.
    return tip()->findChild<KiteLabel *>(QStringLiteral("arrow_label_"));
}

KiteTextBrowser *browser()
{
    return tip()->findChild<KiteTextBrowser *>(QStringLiteral("text_browser_"));
}

QTimer *showTimer()
{
    // The lookup has no name and takes the first QTimer found below the tip. initTestCase checks
    // its interval of 100 ms to confirm that it is the one for the show delay.
    return tip()->findChild<QTimer *>();
}

bool settled()
{
    return tip()->isVisible() && tip()->windowOpacity() == 1.0;
}

KiteArrowTip::UiParams rectParams(KiteArrowTip::RelativeDirection side, const QRect &rect,
                                  const QString &text = QStringLiteral("Tip"))
{
    // The widget target is left unset, so the tip is placed by the rectangle. Tests that need more
    // options change the returned copy before showing it.
    KiteArrowTip::UiParams params;
    params.text_ = text;
    params.direction_ = side;
    params.target_rect_ = rect;
    return params;
}

// How an expected coordinate is made from the tip's size.
enum Offset { Exact = 0, MinusSize = 1, MinusHalfSize = 2 };

int expected(int base, int mode, int size)
{
    // The size of the tip depends on the font, so the data rows give a base and a mode in place of
    // a final number. Base 219 with MinusHalfSize and a width of 60 gives 219 - 30 = 189.
    return mode == MinusSize ? base - size : mode == MinusHalfSize ? base - size / 2 : base;
}

void activate(QWidget &window)
{
    // QVERIFY in a void helper returns from the helper alone. If the window does not become active
    // the test is marked as failed, but the caller still runs on.
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

// Shows window, 200 x 100 at (150, windowY), active, with a 60 x 30 target inside it at
// (50, 30) and the cursor on the target's centre.
QWidget *targetUnderCursor(QWidget &window, int windowY)
{
    // With windowY 150 the target lies at (200, 180) on the screen and the cursor goes to (230,
    // 195). The cursor is placed after activation, when the window has its position. The window
    // owns the returned target.
    window.setGeometry(150, windowY, 200, 100);
    auto *target = new QWidget(&window);
    target->setGeometry(50, 30, 60, 30);
    activate(window);
    QCursor::setPos(target->mapToGlobal(QPoint(30, 15)));
    return target;
}

} // namespace

// The tests work on one shared tip, so its visibility, its timer and the bound rectangle carry
// over from one to the next. init clears the first two, and the bound stays as initTestCase set
// it.
class tst_KiteArrowTip : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void placement_data();
    void placement();
    void singleLineShrinksToText();
    void rectangleModeTakesRectWidth();
    void arrowOnLeft_data();
    void arrowOnLeft();
    void laterShowWins();
    void emptyTextHides();
    void targetOutsideCursorShowsNothing();
    void pressHidesAndCancels();
    void registeredWidgetShowsOnEnter();
    void destroyedTargetHidesTip();
    void topWithWidgetHonoursOffset();
    void toolWindowTarget_data();
    void toolWindowTarget();
    void maxLinesElides_data();
    void maxLinesElides();

private:
    bool showAndSettle(const KiteArrowTip::UiParams &params);
};

void tst_KiteArrowTip::initTestCase()
{
    KiteStyleManager::Instance()->SetCurrentLang(QStringLiteral("en_US"));
    KiteArrowTip::SetBoundRect(kBound);
    QCOMPARE(KiteArrowTip::BoundRect(), kBound);
    QVERIFY(showTimer());
    QCOMPARE(showTimer()->interval(), 100);
    QVERIFY(arrow());
    QVERIFY(browser());
    QVERIFY(tip()->findChild<KiteFrame *>(QStringLiteral("background_frame_")));
}

void tst_KiteArrowTip::init()
{
    // Runs before each test function and each data row. The pending show is cancelled before the
    // tip is hidden, as a timer left running could bring the tip back in the middle of the next
    // test.
    tip()->CancelShow();
    tip()->hide();
}

namespace {

// Lines the text browser's document is laid out in at its current width.
int laidOutLines(QTextDocument *document)
{
    int lines = 0;
    // Wrapped lines belong to the layout of a block and not to the document, so one long paragraph
    // is a single block with several lines. A block without a layout counts as none.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        lines += block.layout() ? block.layout()->lineCount() : 0;
    return lines;
}

} // namespace

bool tst_KiteArrowTip::showAndSettle(const KiteArrowTip::UiParams &params)
{
    // Call this with the tip hidden. Show only starts the delay, and the wait tests its condition
    // before it waits, so a tip still up from an earlier call would pass at once with the old text
    // and position.
    tip()->Show(params);
    return QTest::qWaitFor(settled, 10000);
}

void tst_KiteArrowTip::placement_data()
{
    QTest::addColumn<int>("side");
    QTest::addColumn<QRect>("target");
    QTest::addColumn<int>("xBase");
    QTest::addColumn<int>("xMode");
    QTest::addColumn<int>("yBase");
    QTest::addColumn<int>("yMode");
    QTest::addColumn<bool>("upArrow");
    QTest::addColumn<int>("arrowCentre"); // global x the up arrow points at; -1: not checked

    using T = KiteArrowTip;
    // QRect edges are inclusive, so this one spans x 200 to 239 and y 200 to 219. With a gap of 8,
    // a tip below starts at 219 + 8 = 227 and one above ends at 200 - 8 = 192.
    const QRect middle(200, 200, 40, 20); // centre (219, 209)
    QTest::newRow("bottom") << int(T::Bottom) << middle << 219 << 2 << 227 << 0 << true << 219;
    QTest::newRow("top") << int(T::Top) << middle << 219 << 2 << 192 << 1 << false << -1;
    // Above this target the tip would have to end at 120 - 8 = 112, only 12 pixels below the top
    // of the bound. It goes under the target at 139 + 8 = 147 and gets the up arrow.
    QTest::newRow("top without room flips to bottom")
        << int(T::Top) << QRect(200, 120, 40, 20) << 219 << 2 << 147 << 0 << true << 219;
    QTest::newRow("left") << int(T::Left) << middle << 192 << 1 << 209 << 2 << false << -1;
    QTest::newRow("right") << int(T::Right) << middle << 247 << 0 << 209 << 2 << false << -1;
    // The target is centred on x = 479, and a tip centred there would pass 500. It is moved left
    // until it ends at 500, while the arrow goes on pointing at 479.
    QTest::newRow("bottom pulled in at the right")
        << int(T::Bottom) << QRect(470, 200, 20, 20) << 500 << 1 << 227 << 0 << true << 479;
    // The target centre, x = 99, lies outside the bound. The tip starts at 100 and the 16 pixel
    // arrow cannot go further left than its edge, so the arrow centre stops at 100 + 8 = 108.
    QTest::newRow("bottom pulled in at the left, arrow stops at the frame")
        << int(T::Bottom) << QRect(90, 200, 20, 20) << 100 << 0 << 227 << 0 << true << 108;
    // The tip ends at 110 - 8 = 102 and so reaches out of the bound, which starts at 100. It is
    // neither moved nor turned to the other side.
    QTest::newRow("left is never clamped")
        << int(T::Left) << QRect(110, 200, 20, 20) << 102 << 1 << 209 << 2 << false << -1;
    // The target ends at 399, so the tip starts at 407, outside the bound that ends at 399. Only
    // Top changes sides for lack of room.
    QTest::newRow("bottom below the bound does not flip")
        << int(T::Bottom) << QRect(200, 380, 40, 20) << 219 << 2 << 407 << 0 << true << 219;
}

void tst_KiteArrowTip::placement()
{
    QFETCH(int, side);
    QFETCH(QRect, target);
    QFETCH(int, xBase);
    QFETCH(int, xMode);
    QFETCH(int, yBase);
    QFETCH(int, yMode);
    QFETCH(bool, upArrow);
    QFETCH(int, arrowCentre);
    QCursor::setPos(target.center());
    QVERIFY(showAndSettle(rectParams(KiteArrowTip::RelativeDirection(side), target)));
    // Read once the tip has settled, since its size follows from the text and the font, and the
    // expected position is worked out from it.
    const QSize size = tip()->size();
    QCOMPARE(tip()->pos(), QPoint(expected(xBase, xMode, size.width()),
                                  expected(yBase, yMode, size.height())));
    // A null picture on the label means that no arrow is drawn. Apart from arrow_first_, the arrow
    // comes only with a tip that ends up below its target.
    QCOMPARE(!arrow()->GetIconImage().isNull(), upArrow);
    if (upArrow) {
        QCOMPARE(arrow()->size(), QSize(16, 6));
        QCOMPARE(arrow()->y(), 0);
    }
    if (arrowCentre >= 0)
        QCOMPARE(tip()->x() + arrow()->x() + arrow()->width() / 2, arrowCentre);
}

void tst_KiteArrowTip::singleLineShrinksToText()
{
    const QRect target(200, 200, 40, 20);
    QCursor::setPos(target.center());
    QVERIFY(showAndSettle(rectParams(KiteArrowTip::Bottom, target)));
    // The cast drops the fraction after 2 is added: an ideal width of 21.6 gives 23. The box adds
    // 24 across, which makes the tip 47 wide.
    const int ideal = int(browser()->document()->idealWidth() + 2.0);
    QCOMPARE(browser()->width(), ideal);
    QCOMPARE(tip()->width(), ideal + 24);
    QVERIFY(tip()->width() < 100);
    QCOMPARE(browser()->GetText(), QStringLiteral("Tip"));

    // Without this the wait for the long text would end at once on the tip that is still showing
    // the short one.
    tip()->hide();
    QVERIFY(showAndSettle(rectParams(KiteArrowTip::Bottom, target, kLongText)));
    QCOMPARE(browser()->width(), 320 - 24);
    QCOMPARE(tip()->width(), 320);
    // A single line is taken to fit in 25 pixels, so a greater height stands for wrapped text.
    QVERIFY(browser()->height() > 25);
}

void tst_KiteArrowTip::rectangleModeTakesRectWidth()
{
    const QRect target(150, 150, 260, 30);
    QCursor::setPos(target.center());
    KiteArrowTip::UiParams params = rectParams(KiteArrowTip::Bottom, target);
    params.align_left_rect_ = true;
    QVERIFY(showAndSettle(params));
    QCOMPARE(tip()->width(), 260);
    // In this mode the tip starts at the left edge of the rectangle and is not centred on it. The
    // rectangle ends at y = 179, and the gap of 8 is added to that.
    QCOMPARE(tip()->pos(), QPoint(150, 179 + 8));
    tip()->hide();
    // The width taken from the rectangle must not outlive the tip. If the limit stayed, the next
    // tip would be held to 260 pixels.
    QCOMPARE(tip()->maximumWidth(), QWIDGETSIZE_MAX);
}

void tst_KiteArrowTip::arrowOnLeft_data()
{
    QTest::addColumn<bool>("arrowFirst");
    QTest::newRow("without arrow") << false;
    QTest::newRow("arrow first") << true;
}

void tst_KiteArrowTip::arrowOnLeft()
{
    QFETCH(bool, arrowFirst);
    const QRect target(300, 200, 40, 20);
    QCursor::setPos(target.center());
    KiteArrowTip::UiParams params = rectParams(KiteArrowTip::Left, target);
    params.arrow_first_ = arrowFirst;
    QVERIFY(showAndSettle(params));
    const int boxWidth = tip()->findChild<KiteFrame *>(QStringLiteral("background_frame_"))->width();
    // The arrow at the side takes 6 pixels, reserved as the right margin of the layout. A box 50
    // wide makes a tip 56 wide, with the arrow at x = 50 and the tip itself at 300 - 8 - 56 = 236.
    QCOMPARE(tip()->width(), boxWidth + (arrowFirst ? 6 : 0));
    QCOMPARE(tip()->layout()->contentsMargins().right(), arrowFirst ? 6 : 0);
    QCOMPARE(!arrow()->GetIconImage().isNull(), arrowFirst);
    if (arrowFirst) {
        QCOMPARE(arrow()->size(), QSize(6, 16));
        QCOMPARE(arrow()->pos(), QPoint(tip()->width() - 6, (tip()->height() - 16) / 2));
    }
    QCOMPARE(tip()->x(), 300 - 8 - tip()->width());
}

void tst_KiteArrowTip::laterShowWins()
{
    const QRect target(200, 200, 40, 20);
    QCursor::setPos(target.center());
    tip()->Show(rectParams(KiteArrowTip::Bottom, target, QStringLiteral("First")));
    QVERIFY(showTimer()->isActive());
    QVERIFY(!tip()->isVisible()); // nothing at once
    // The second call comes while the first is still waiting for its delay, so one tip appears and
    // it has the later text.
    QVERIFY(showAndSettle(rectParams(KiteArrowTip::Bottom, target, QStringLiteral("Second"))));
    QCOMPARE(browser()->GetText(), QStringLiteral("Second"));
}

void tst_KiteArrowTip::emptyTextHides()
{
    const QRect target(200, 200, 40, 20);
    QCursor::setPos(target.center());
    QVERIFY(showAndSettle(rectParams(KiteArrowTip::Bottom, target)));
    // An empty text takes the same delayed path as any other, so the old tip is still up right
    // after the call and goes away when the timer fires.
    tip()->Show(rectParams(KiteArrowTip::Bottom, target, QString()));
    QVERIFY(tip()->isVisible()); // hidden only when the delay is over
    QTRY_VERIFY_WITH_TIMEOUT(!tip()->isVisible(), 10000);
}

void tst_KiteArrowTip::targetOutsideCursorShowsNothing()
{
    const QRect target(200, 200, 40, 20);
    // Inside the bound but off the target, so nothing but the cursor position can keep the tip
    // from showing.
    QCursor::setPos(QPoint(450, 350));
    tip()->Show(rectParams(KiteArrowTip::Bottom, target));
    QTRY_VERIFY_WITH_TIMEOUT(!showTimer()->isActive(), 10000);
    // The timer has already fired here. Running the events once more gives a tip queued by it the
    // chance to appear before the check.
    QCoreApplication::processEvents();
    QVERIFY(!tip()->isVisible());
}

void tst_KiteArrowTip::pressHidesAndCancels()
{
    QWidget window;
    window.setGeometry(120, 120, 200, 100);
    activate(window);
    const QRect target(200, 200, 40, 20);
    QCursor::setPos(target.center());
    QVERIFY(showAndSettle(rectParams(KiteArrowTip::Bottom, target)));
    // The press goes to the QWindow and so takes Qt's route for window system input. The point (5,
    // 5) is away from the target: a press anywhere in the window has to hide the tip.
    QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(!tip()->isVisible());
    QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));

    // The second half presses during the delay, when there is no tip to hide yet. What has to stop
    // is the timer.
    tip()->Show(rectParams(KiteArrowTip::Bottom, target));
    QVERIFY(showTimer()->isActive());
    QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(!showTimer()->isActive());
    QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
}

void tst_KiteArrowTip::registeredWidgetShowsOnEnter()
{
    QWidget window;
    QWidget *target = targetUnderCursor(window, 150);
    KiteArrowTip::UiParams params;
    params.text_ = QStringLiteral("Registered");
    params.target_widget_ = &window; // replaced by the registered widget
    tip()->RegisterWidget(target, params);

    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(target, &enter);
    QVERIFY(QTest::qWaitFor(settled, 10000));
    QCOMPARE(browser()->GetText(), QStringLiteral("Registered"));
    const QPoint g = target->mapToGlobal(QPoint(0, 0));
    // For a widget the gap is counted from top plus height: a target at y = 180 puts the tip at
    // 218. Placed by the window, from 150 to 250, it would be at 258.
    QCOMPARE(tip()->y(), g.y() + 30 + 8); // below the widget, not the window

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(target, &leave);
    // The leave hides the tip before sendEvent returns, with no delay as there is for showing.
    QVERIFY(!tip()->isVisible());

    tip()->UnRegisterWidget(target);
    QCoreApplication::sendEvent(target, &enter);
    QVERIFY(!showTimer()->isActive());
}

void tst_KiteArrowTip::destroyedTargetHidesTip()
{
    QWidget window;
    QWidget *target = targetUnderCursor(window, 150);
    KiteArrowTip::UiParams params;
    params.text_ = QStringLiteral("Going");
    tip()->RegisterWidget(target, params);
    tip()->RegisterWidget(target, params); // a second registration replaces the first
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(target, &enter);
    QVERIFY(QTest::qWaitFor(settled, 10000));
    // Deleting the child takes it out of its window, so the window does not delete it again. The
    // tip must be gone once delete returns, without any event being processed.
    delete target;
    QVERIFY(!tip()->isVisible());
}

void tst_KiteArrowTip::topWithWidgetHonoursOffset()
{
    QWidget window;
    // The window is placed lower than in the other tests, which puts the target at y = 280. That
    // leaves room above it, so Top does not turn into Bottom.
    QWidget *target = targetUnderCursor(window, 250);
    KiteArrowTip::UiParams params;
    params.text_ = QStringLiteral("Offset");
    params.direction_ = KiteArrowTip::Top;
    params.target_widget_ = target;
    params.offset_x_ = 20;
    QVERIFY(showAndSettle(params));
    const QPoint g = target->mapToGlobal(QPoint(0, 0));
    // The offset moves the centre the tip is placed around. With the target at x = 200 and a tip
    // 60 wide, x becomes 200 + 20 + 30 - 30 = 220.
    QCOMPARE(tip()->pos(), QPoint(g.x() + 20 + 30 - tip()->width() / 2,
                                  g.y() - 8 - tip()->height()));
    QVERIFY(arrow()->GetIconImage().isNull());
}

void tst_KiteArrowTip::toolWindowTarget_data()
{
    QTest::addColumn<bool>("checkUnderMouse");
    QTest::newRow("owner active, widened check") << true;
    QTest::newRow("owner active, plain check") << false;
}

void tst_KiteArrowTip::toolWindowTarget()
{
    QFETCH(bool, checkUnderMouse);
    QWidget owner;
    owner.setGeometry(120, 120, 300, 200);
    activate(owner);
    // Declared after its owner, the tool window is destroyed before it, so the owner does not try
    // to delete an object on the stack as its child.
    QWidget tool(&owner, Qt::Tool);
    tool.setAttribute(Qt::WA_ShowWithoutActivating);
    tool.setGeometry(200, 200, 120, 60);
    auto *target = new QWidget(&tool);
    target->setGeometry(10, 10, 60, 30);
    tool.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tool));
    // The target has to be in a window that is not active while the owner is. Activation is asked
    // for again, and waited for, in case showing the tool window took it.
    owner.activateWindow();
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), &owner, 10000);
    QCursor::setPos(target->mapToGlobal(QPoint(30, 15)));
    KiteArrowTip::UiParams params;
    params.text_ = QStringLiteral("Tool");
    params.target_widget_ = target;
    params.check_under_mouse_ = checkUnderMouse;
    tip()->Show(params);
    // With the cursor on the target in both rows, the flag alone decides: the widened check
    // accepts a target in an inactive tool window, the plain one lets the delay run out and shows
    // nothing.
    if (checkUnderMouse) {
        QVERIFY(QTest::qWaitFor(settled, 10000));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!showTimer()->isActive(), 10000);
        QCoreApplication::processEvents();
        QVERIFY(!tip()->isVisible());
    }
}

void tst_KiteArrowTip::maxLinesElides_data()
{
    QTest::addColumn<int>("maxLines");
    QTest::addColumn<bool>("elided");
    // Zero means no limit. The last row has a limit the text does not reach, so it has to come out
    // unchanged as well.
    QTest::newRow("no bound") << 0 << false;
    QTest::newRow("two lines") << 2 << true;
    QTest::newRow("one line") << 1 << true;
    QTest::newRow("bound above the text's lines") << 30 << false;
}

void tst_KiteArrowTip::maxLinesElides()
{
    QFETCH(int, maxLines);
    QFETCH(bool, elided);
    const QString text = kLongText + QLatin1Char(' ') + kLongText + QLatin1Char(' ') + kLongText;
    const QRect target(200, 200, 40, 20);
    QCursor::setPos(target.center());
    KiteArrowTip::UiParams params = rectParams(KiteArrowTip::Bottom, target, text);
    params.max_width_ = 240;
    params.max_lines_ = maxLines;
    QVERIFY(showAndSettle(params));
    const QString shown = browser()->document()->toPlainText();
    const int lines = laidOutLines(browser()->document());
    if (elided) {
        QVERIFY2(shown.endsWith(QStringLiteral("...")), qPrintable(shown));
        QCOMPARE(lines, maxLines);
        // The three dots count as part of the last allowed line. What stands before them has to be
        // an unchanged beginning of the text, so elision cuts only at the end.
        QVERIFY(text.startsWith(shown.chopped(3)));
    } else {
        QCOMPARE(shown, text);
        // More than two lines without a limit shows that the rows for one and two lines really had
        // something to cut.
        QVERIFY(lines > 2);
    }
}

QTEST_MAIN(tst_KiteArrowTip)
#include "tst_kitearrowtip.moc"
