/*
 * Checks a scroll area whose own overlay bars stand in for the native ones, which stay hidden but
 * still hold the range and value. The cases push on one side, by resizing content, setting a
 * value, dragging, turning the wheel or changing a policy, and check that the overlay, the native
 * bar and the content position agree afterwards. Most start from ShownArea, which puts an area
 * with fixed-size content on screen; two attach an overlay directly to a plain QScrollBar instead.
 * Many checks follow the action without running the event loop, so they also demand immediate
 * updates.
 */
#include "KiteScrollArea.h"
#include "KiteScrollBar.h"

#include <QApplication>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QWheelEvent>

using namespace kite_components;

namespace {

// An area shown on screen with a content widget of the given size.
struct ShownArea
{
    // The content keeps the size given here because the area does not resize its widget. The
    // scroll range is therefore content minus viewport: 600 - 200 = 400 vertically with the
    // default sizes, the figure many cases build on.
    explicit ShownArea(QSize areaSize = QSize(300, 200), QSize contentSize = QSize(280, 600))
    {
        content = new QWidget;
        content->resize(contentSize);
        // setWidget hands the content over to the area, so the raw pointer is valid only as long
        // as the area lives.
        area.setWidget(content);
        area.resize(areaSize);
        area.show();
    }

    // Searches by type, so the native QScrollBar children are not matched. Returns null when no
    // overlay has been made for that orientation, which some cases test for.
    KiteScrollBar *bar(Qt::Orientation orientation) const
    {
        for (KiteScrollBar *bar : area.findChildren<KiteScrollBar *>()) {
            if (bar->orientation() == orientation)
                return bar;
        }
        return nullptr;
    }

    KiteScrollArea area;
    QWidget *content = nullptr;
};

int handleLength(const KiteScrollBar &bar)
{
    const QRect handle = bar.HandleRect();
    return bar.orientation() == Qt::Vertical ? handle.height() : handle.width();
}

void press(QWidget *widget, const QPoint &at)
{
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, at);
}

// Builds the move by hand so that it reports the left button as held, and delivers it before
// returning. The position may lie outside the widget. It reports the button as held even after a
// release.
void drag(QWidget *widget, const QPoint &to)
{
    QMouseEvent move(QEvent::MouseMove, QPointF(to), widget->mapToGlobal(QPointF(to)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

} // namespace

class tst_KiteScrollArea : public QObject
{
    Q_OBJECT

private slots:
    void overlayGeometry_data();
    void overlayGeometry();
    void showsOnlyWhileThereIsSomethingToScroll();
    void valueTravelsOnce_data();
    void valueTravelsOnce();
    void shrinkingContentClampsBothBars();
    void dragScrollsContent();
    void pressOnGrooveCentresHandle();
    void wheelMovesHandle();
    void policies();
    void horizontalOverlay();
    void resizeRefreshesPageStep();
    void singleStepFromPageStep_data();
    void singleStepFromPageStep();
    void destroyedSourceDetaches();
    void chromeStyleSheet();
};

// The expected rectangles follow from a 300 x 200 area. The default bar is 4 px plus 2 px on
// either side, 8 in all, so it starts at 300 - 2 - 8 = 290 and is 200 - 2 * 2 = 196 high. The
// groove loses another 2 px at both ends, which leaves 192 for the handle to travel in.
void tst_KiteScrollArea::overlayGeometry_data()
{
    QTest::addColumn<int>("barWidth");
    QTest::addColumn<int>("contentHeight");
    QTest::addColumn<QPoint>("offset");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QRect>("groove");
    QTest::addColumn<int>("handle");

    // page step 200, range 400: 200 * 192 / 600 = 64
    QTest::newRow("defaults") << 4 << 600 << QPoint(2, 2) << QRect(290, 2, 8, 196)
                              << QRect(2, 2, 4, 192) << 64;
    // 200 * 192 / 6000 = 6.4, raised to the minimum length
    QTest::newRow("long content") << 4 << 6000 << QPoint(2, 2) << QRect(290, 2, 8, 196)
                                  << QRect(2, 2, 4, 192) << 20;
    // 200 * 192 / 700 = 54.86
    QTest::newRow("rounded") << 4 << 700 << QPoint(2, 2) << QRect(290, 2, 8, 196)
                             << QRect(2, 2, 4, 192) << 55;
    // Width 0 is raised to 1, giving 1 + 4 = 5 px and a left edge of 300 - 2 - 5 = 293. The handle
    // length stays 64, since thickness plays no part in it.
    QTest::newRow("width 0 is 1") << 0 << 600 << QPoint(2, 2) << QRect(293, 2, 5, 196)
                                  << QRect(2, 2, 1, 192) << 64;
    // 200 * 176 / 600 = 58.67
    QTest::newRow("offsets") << 6 << 600 << QPoint(5, 10) << QRect(285, 10, 10, 180)
                             << QRect(2, 2, 6, 176) << 59;
}

void tst_KiteScrollArea::overlayGeometry()
{
    QFETCH(int, barWidth);
    QFETCH(int, contentHeight);
    QFETCH(QPoint, offset);
    ShownArea shown(QSize(300, 200), QSize(280, contentHeight));
    shown.area.SetScrollBarWidth(barWidth);
    // The x offset is the gap to the right edge, the y offset the gap at both top and bottom: 5
    // and 10 with a 10 px bar give x = 300 - 5 - 10 = 285 and height 200 - 2 * 10 = 180.
    shown.area.SetScrollBarOffset(offset.x(), offset.y());
    KiteScrollBar *bar = shown.bar(Qt::Vertical);
    QVERIFY(bar);
    QVERIFY(bar->isVisible());
    QTEST(bar->geometry(), "geometry");
    QTEST(bar->GrooveRect(), "groove");
    QTEST(handleLength(*bar), "handle");
    QCOMPARE(bar->HandleRect().top(), 2); // at the top while the value is 0
    QVERIFY(!shown.bar(Qt::Horizontal)); // not wanted by default, so never made
}

void tst_KiteScrollArea::showsOnlyWhileThereIsSomethingToScroll()
{
    ShownArea shown(QSize(300, 200), QSize(280, 150));
    KiteScrollBar *bar = shown.bar(Qt::Vertical);
    // The overlay exists even with nothing to scroll; it is merely hidden, so the same pointer can
    // be watched through the resizes below.
    QVERIFY(bar);
    QVERIFY(!bar->isVisible());
    shown.content->resize(280, 450);
    QVERIFY(bar->isVisible()); // at once: no timer in between
    QCOMPARE(bar->maximum(), 250);
    // The boundary case: content exactly as high as the viewport leaves a range of 0, and the bar
    // must hide.
    shown.content->resize(280, 200);
    QVERIFY(!bar->isVisible());
    QVERIFY(!shown.area.verticalScrollBar()->isVisible());
}

void tst_KiteScrollArea::valueTravelsOnce_data()
{
    QTest::addColumn<bool>("overlayDrives");
    QTest::newRow("native bar moves") << false;
    QTest::newRow("overlay moves") << true;
}

void tst_KiteScrollArea::valueTravelsOnce()
{
    QFETCH(bool, overlayDrives);
    ShownArea shown;
    KiteScrollBar *overlay = shown.bar(Qt::Vertical);
    QScrollBar *native = shown.area.verticalScrollBar();
    QSignalSpy overlaySpy(overlay, &QAbstractSlider::valueChanged);
    QSignalSpy nativeSpy(native, &QAbstractSlider::valueChanged);
    // Starting from 0, every value here differs from the one before it, so three changes must give
    // exactly three signals on both bars. An echo that changed the value again would raise the
    // counts.
    for (int value : {120, 400, 0}) {
        (overlayDrives ? static_cast<QScrollBar *>(overlay) : native)->setValue(value);
        QCOMPARE(overlay->value(), value);
        QCOMPARE(native->value(), value);
        QCOMPARE(shown.content->y(), -value);
    }
    QCOMPARE(overlaySpy.count(), 3);
    QCOMPARE(nativeSpy.count(), 3);
}

void tst_KiteScrollArea::shrinkingContentClampsBothBars()
{
    ShownArea shown;
    KiteScrollBar *overlay = shown.bar(Qt::Vertical);
    QScrollBar *native = shown.area.verticalScrollBar();
    native->setValue(400);
    // Attached only after the move to 400, so the spies see the clamp alone.
    QSignalSpy overlaySpy(overlay, &QAbstractSlider::valueChanged);
    QSignalSpy nativeSpy(native, &QAbstractSlider::valueChanged);
    // The range drops from 400 to 300 - 200 = 100, which forces both values from 400 to 100. Both
    // bars must get there in one change, without passing through another value.
    shown.content->resize(280, 300);
    QCOMPARE(native->value(), 100);
    QCOMPARE(overlay->value(), 100);
    QCOMPARE(overlay->maximum(), 100);
    QCOMPARE(overlaySpy.count(), 1);
    QCOMPARE(nativeSpy.count(), 1);
}

void tst_KiteScrollArea::dragScrollsContent()
{
    ShownArea shown;
    KiteScrollBar *bar = shown.bar(Qt::Vertical);
    const QRect handle = bar->HandleRect(); // (2, 2, 4, 64); span 192 - 64 = 128 for 0..400
    // Grabs the handle 10 px below its top. The move that follows is 64 px, half of the 128 px
    // span, so the value becomes half of 400.
    press(bar, QPoint(4, handle.top() + 10));
    drag(bar, QPoint(4, handle.top() + 10 + 64));
    const int expected = QStyle::sliderValueFromPosition(0, 400, 64, 128);
    QCOMPARE(expected, 200);
    QCOMPARE(shown.area.verticalScrollBar()->value(), expected);
    QCOMPARE(shown.content->y(), -expected);
    drag(bar, QPoint(4, 1000)); // beyond the end stops at the end
    QCOMPARE(shown.area.verticalScrollBar()->value(), 400);
    QCOMPARE(bar->HandleRect().bottom(), bar->GrooveRect().bottom());
    // Ends the drag inside the bar. The next move still reports the left button as down, so only
    // the bar's own record of the release can keep the value at 400.
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, QPoint(4, 1000));
    drag(bar, QPoint(4, 2)); // no button held any more: nothing moves
    QCOMPARE(shown.area.verticalScrollBar()->value(), 400);
}

void tst_KiteScrollArea::pressOnGrooveCentresHandle()
{
    ShownArea shown;
    KiteScrollBar *bar = shown.bar(Qt::Vertical);
    // The handle starts at 2 and is 64 long, so 130 lies on the bare groove. Centring it there
    // puts its top near 130 - 32 = 98, which is 96 of the 128 px of travel, or a value of about
    // 300.
    press(bar, QPoint(4, 130));
    const QRect handle = bar->HandleRect();
    QVERIFY2(qAbs(handle.center().y() - 130) <= 2,
             qPrintable(QString::number(handle.center().y())));
    QCOMPARE(shown.area.verticalScrollBar()->value(), bar->value());
    const int before = bar->value();
    drag(bar, QPoint(4, 150)); // the drag keeps the grab point at the handle centre
    QVERIFY(bar->value() > before);
    QVERIFY(qAbs(bar->HandleRect().center().y() - 150) <= 2);
    QCOMPARE(shown.area.verticalScrollBar()->value(), bar->value());
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, QPoint(4, 150));
}

void tst_KiteScrollArea::wheelMovesHandle()
{
    ShownArea shown;
    KiteScrollBar *bar = shown.bar(Qt::Vertical);
    const int top = bar->HandleRect().top();
    QWidget *viewport = shown.area.viewport();
    const QPointF at(100, 100);
    // One wheel notch towards the user. How far that scrolls depends on the step and the system's
    // lines per notch, so the checks ask only for some movement and for agreement.
    QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
    QVERIFY(shown.area.verticalScrollBar()->value() > 0);
    QCOMPARE(bar->value(), shown.area.verticalScrollBar()->value());
    QVERIFY(bar->HandleRect().top() > top);
}

void tst_KiteScrollArea::policies()
{
    ShownArea shown;
    KiteScrollBar *bar = shown.bar(Qt::Vertical);
    shown.area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QVERIFY(!bar->isVisible());
    QCOMPARE(shown.bar(Qt::Vertical), bar); // kept, only detached
    QVERIFY(!bar->GetOriginalScrollBar());
    shown.area.verticalScrollBar()->setValue(50); // wheel and code still scroll
    QCOMPARE(shown.content->y(), -50);
    // Attaching again must pick up the 50 that was set while the overlay was detached.
    shown.area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->value(), 50);
    shown.content->resize(280, 100); // "always on" only shows with something to scroll
    QVERIFY(!bar->isVisible());
    for (QScrollBar *native : {shown.area.verticalScrollBar(), shown.area.horizontalScrollBar()})
        QVERIFY(!native->isVisible());
    // The policies set on the area steer the overlays. The getters still report the native bars,
    // which are kept off even after "always on" was requested.
    QCOMPARE(shown.area.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(shown.area.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

void tst_KiteScrollArea::horizontalOverlay()
{
    ShownArea shown(QSize(300, 200), QSize(900, 180));
    QVERIFY(!shown.bar(Qt::Horizontal));
    shown.area.setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    KiteScrollBar *bar = shown.bar(Qt::Horizontal);
    QVERIFY(bar && bar->isVisible());
    QCOMPARE(bar->geometry(), QRect(2, 190, 296, 8));
    QCOMPARE(handleLength(*bar), qRound(300.0 * 292 / 900)); // 97
    QVERIFY(!shown.bar(Qt::Vertical)->isVisible());
    // 900 - 300 = 600 is the maximum, so the handle must end flush with the groove.
    bar->setValue(600);
    QCOMPARE(shown.content->x(), -600);
    QCOMPARE(bar->HandleRect().right(), bar->GrooveRect().right());
}

void tst_KiteScrollArea::resizeRefreshesPageStep()
{
    ShownArea shown;
    KiteScrollBar *bar = shown.bar(Qt::Vertical);
    // A taller viewport raises the page step and lowers the range to 600 - 300 = 300. The overlay
    // has to take over both, as well as its new height.
    shown.area.resize(300, 300);
    QCOMPARE(shown.area.verticalScrollBar()->pageStep(), 300);
    QCOMPARE(bar->pageStep(), 300);
    QCOMPARE(bar->maximum(), 300);
    QCOMPARE(bar->geometry(), QRect(290, 2, 8, 296));
    QCOMPARE(handleLength(*bar), qRound(300.0 * 292 / 600)); // 146
}

void tst_KiteScrollArea::singleStepFromPageStep_data()
{
    QTest::addColumn<int>("pageStep");
    QTest::addColumn<int>("singleStep");
    // A single step is a tenth of the page step, rounded down but at least 1: 5 / 10 gives 0 and
    // is raised to 1, and 259 gives 25.
    QTest::newRow("5") << 5 << 1;
    QTest::newRow("9") << 9 << 1;
    QTest::newRow("250") << 250 << 25;
    QTest::newRow("259") << 259 << 25;
}

void tst_KiteScrollArea::singleStepFromPageStep()
{
    QFETCH(int, pageStep);
    QWidget parent;
    parent.resize(100, 100);
    QScrollBar source(Qt::Vertical);
    source.setRange(0, 1000);
    source.setSingleStep(7); // not used by the overlay
    source.setPageStep(pageStep);
    // Declared after its parent so that it is destroyed first. The other way round, the parent
    // would try to delete a child that lives on the stack.
    KiteScrollBar bar(Qt::Vertical, &parent);
    bar.SetOriginalScrollBar(&source);
    QCOMPARE(bar.pageStep(), pageStep);
    QTEST(bar.singleStep(), "singleStep");
}

void tst_KiteScrollArea::destroyedSourceDetaches()
{
    QWidget parent;
    parent.resize(100, 100);
    auto *source = new QScrollBar(Qt::Vertical);
    source->setRange(0, 100);
    KiteScrollBar bar(Qt::Vertical, &parent);
    bar.SetOriginalScrollBar(source);
    parent.show();
    QVERIFY(bar.isVisible());
    delete source;
    QVERIFY(!bar.isVisible());
    QVERIFY(!bar.GetOriginalScrollBar());
    bar.setValue(40); // nothing left to echo to
    // Without a source the bar must still follow its parent's size, although it is hidden: x is
    // 120 - 2 - 8 = 110 and the height 80 - 4 = 76.
    parent.resize(120, 80);
    QCOMPARE(bar.geometry(), QRect(120 - 2 - 8, 2, 8, 76));
}

void tst_KiteScrollArea::chromeStyleSheet()
{
    KiteScrollArea area;
    QCOMPARE(area.styleSheet(),
             QStringLiteral("kite_components--KiteScrollArea{background:transparent;border:none;}"));
    area.SetChromeBackgroundColorParams(QStringLiteral("#151515"));
    QCOMPARE(area.styleSheet(),
             QStringLiteral("kite_components--KiteScrollArea{background:#151515;border:none;}"));
    // With no frame the viewport fills the whole area, which the pixel figures in the geometry
    // cases rely on.
    QCOMPARE(area.frameShape(), QFrame::NoFrame);
    QVERIFY(!area.widgetResizable());
    QCOMPARE(area.alignment(), Qt::AlignLeft | Qt::AlignTop);
}

QTEST_MAIN(tst_KiteScrollArea)
#include "tst_kitescrollarea.moc"
