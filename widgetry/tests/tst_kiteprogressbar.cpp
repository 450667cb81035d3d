/*
 * Exercises a progress bar and a loading spinner through their public calls. The bar cases set a
 * range, value or colour on a fresh bar and compare getters, signal counts or the pixels that
 * paintOf returns. The spinner cases step it by hand and by its own timer, and prove that it rests
 * while hidden by counting the thread's context switches. Rows come from the slots ending in
 * _data, which Qt Test runs before the slot they are named after; QTEST_MAIN supplies main and the
 * application object.
 */
#include "KiteLoadingSpinner.h"
#include "KiteProgressBar.h"
#include "WidgetPaint.h"
#include "ContextSwitches.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace kite_components;
// Only what the widget itself paints, on a transparent ground.
using widget_paint::paintOf;

class tst_KiteProgressBar : public QObject
{
    Q_OBJECT

private slots:
    void range_data();
    void range();
    void clampAndSignals();
    void rangeMovesValueSilently();
    void text_data();
    void text();
    void chunkCorners();
    void defaults();
    void spinnerGeometry();
    void spinnerSteps();
    void hiddenSpinnerRests_data();
    void hiddenSpinnerRests();
};

void tst_KiteProgressBar::range_data()
{
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("gotMin");
    QTest::addColumn<double>("gotMax");
    // Equal bounds would leave an empty span, so the maximum is expected one higher: 5 and 5 give
    // 5 to 6. Reversed bounds come back sorted.
    QTest::newRow("equal") << 5.0 << 5.0 << 5.0 << 6.0;
    QTest::newRow("swapped") << 10.0 << 0.0 << 0.0 << 10.0;
    QTest::newRow("plain") << -3.0 << 7.5 << -3.0 << 7.5;
}

void tst_KiteProgressBar::range()
{
    QFETCH(double, min);
    QFETCH(double, max);
    KiteProgressBar bar;
    bar.SetRange(min, max);
    QTEST(bar.DoubleMinimum(), "gotMin");
    QTEST(bar.DoubleMaximum(), "gotMax");
    bar.SetRange(3, 1); // the int form converts
    QCOMPARE(bar.Minimum(), 1);
    QCOMPARE(bar.Maximum(), 3);
}

void tst_KiteProgressBar::clampAndSignals()
{
    KiteProgressBar bar;
    QSignalSpy doubles(&bar, &KiteProgressBar::doubleValueChanged);
    QSignalSpy ints(&bar, &KiteProgressBar::valueChanged);
    bar.SetValue(150);
    QCOMPARE(bar.DoubleValue(), 100.0);
    QCOMPARE(doubles.count(), 1);
    QCOMPARE(doubles.at(0).at(0).toDouble(), 100.0);
    QCOMPARE(ints.count(), 1);
    QCOMPARE(ints.at(0).at(0).toInt(), 100);
    // 150 clamps to 100 again, which is no change, so the signal count stays at one.
    bar.SetValue(150);
    QCOMPARE(doubles.count(), 1);
    bar.SetValue(42.5);
    QCOMPARE(bar.Value(), 43); // half away from zero
    QCOMPARE(ints.last().at(0).toInt(), 43);
    bar.SetValue(-20.0);
    QCOMPARE(bar.DoubleValue(), 0.0);
    // The bar is already at 0 after the clamp, so it needs another value first or Reset would have
    // nothing to undo.
    bar.SetValue(7);
    bar.Reset();
    QCOMPARE(bar.DoubleValue(), 0.0);
}

void tst_KiteProgressBar::rangeMovesValueSilently()
{
    KiteProgressBar bar;
    bar.SetValue(80);
    QSignalSpy doubles(&bar, &KiteProgressBar::doubleValueChanged);
    QSignalSpy ints(&bar, &KiteProgressBar::valueChanged);
    // The new maximum pulls 80 down to 50. The value really changes, yet neither signal may fire;
    // the spies were attached after SetValue, so their counts start from zero.
    bar.SetRange(0, 50);
    QCOMPARE(bar.DoubleValue(), 50.0);
    QCOMPARE(doubles.count(), 0);
    QCOMPARE(ints.count(), 0);
}

void tst_KiteProgressBar::text_data()
{
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("percent with fraction") << 100.0 << 45.5 << "45.5%";
    QTest::newRow("whole percent") << 100.0 << 45.0 << "45%";
    // With a maximum of 200 the value itself is shown: 50 gives "50", not "25%".
    QTest::newRow("value, not percent") << 200.0 << 50.0 << "50";
    QTest::newRow("value with fraction") << 200.0 << 12.345 << "12.35";
}

void tst_KiteProgressBar::text()
{
    QFETCH(double, max);
    QFETCH(double, value);
    KiteProgressBar bar;
    bar.SetRange(0.0, max);
    bar.SetValue(value);
    QTEST(bar.DisplayText(), "text");
}

void tst_KiteProgressBar::chunkCorners()
{
    KiteProgressBar bar;
    bar.resize(100, 20);
    bar.SetBorderRadius(10);
    bar.SetChunkColorParams(QStringLiteral("#FF0000"));
    // With 100 px for the range 0 to 100, one unit is one pixel: 30 fills columns 0 to 29, so
    // column 29 is the chunk's last.
    bar.SetValue(30);
    const QImage at30 = paintOf(bar);
    // An unfinished chunk ends square: its top-right corner pixel is painted.
    QCOMPARE(at30.pixelColor(29, 0).red(), 255);
    QVERIFY(at30.pixelColor(29, 0).alpha() > 200);
    QVERIFY(at30.pixelColor(0, 0).alpha() < 100); // the left end is rounded
    bar.SetValue(100);
    const QImage full = paintOf(bar);
    QVERIFY(full.pixelColor(99, 0).alpha() < 100); // all four corners rounded
    QVERIFY(full.pixelColor(50, 10).alpha() > 250);
}

void tst_KiteProgressBar::defaults()
{
    KiteProgressBar bar;
    QCOMPARE(bar.sizeHint(), QSize(100, 8));
    QCOMPARE(bar.minimumSizeHint(), QSize(20, 4));
    QCOMPARE(bar.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(bar.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    QVERIFY(!bar.IsTextVisible());
    // No colours: nothing at all is painted.
    bar.resize(50, 8);
    // At half of 50 px a coloured chunk would cover column 10, so a transparent pixel there shows
    // that no chunk was drawn.
    bar.SetValue(50);
    const QImage image = paintOf(bar);
    QCOMPARE(image.pixelColor(10, 4).alpha(), 0);
}

void tst_KiteProgressBar::spinnerGeometry()
{
    KiteLoadingSpinner spinner;
    QCOMPARE(spinner.size(), QSize(48, 48));
    QCOMPARE(spinner.SpinnerSize(), 48);
    spinner.SetSpinnerSize(16);
    QCOMPARE(spinner.size(), QSize(16, 16));
    QCOMPARE(spinner.property("spinnerSize").toInt(), 16);
    // 1 px wide, 5 px long, from 8 px to 3 px off the centre.
    const QRectF spoke = KiteLoadingSpinner::SpokeRect(16);
    QCOMPARE(spoke.width(), 1.0);
    QCOMPARE(spoke.height(), 5.0);
    QCOMPARE(spoke.top(), -8.0);
    QCOMPARE(spoke.bottom(), -3.0);
    // The spoke does not grow in plain proportion: 48 is three times 16, yet the length is 14
    // rather than 15 and the width 4 rather than 3.
    QCOMPARE(KiteLoadingSpinner::SpokeRect(48).height(), 14.0);
    QCOMPARE(KiteLoadingSpinner::SpokeRect(48).width(), 4.0);
}

void tst_KiteProgressBar::spinnerSteps()
{
    KiteLoadingSpinner spinner;
    QCOMPARE(spinner.Angle(), 0);
    // Twelve steps of 30 degrees make 360, which must wrap to 0. No event loop runs during these
    // calls, so the spinner's timer cannot slip in an extra step.
    for (int i = 0; i < 12; ++i)
        spinner.OnTimeout();
    QCOMPARE(spinner.Angle(), 0); // once around
    spinner.OnTimeout();
    QCOMPARE(spinner.Angle(), 30);
    QTRY_COMPARE_WITH_TIMEOUT(spinner.Angle() != 30, true, 2000); // its own timer steps it on
}

void tst_KiteProgressBar::hiddenSpinnerRests_data()
{
    QTest::addColumn<bool>("hideWindow");
    QTest::newRow("spinner hidden") << false;
    QTest::newRow("its window hidden") << true;
}

// A hidden spinner does not step: the event loop sleeps through the second (a stepping spinner
// wakes it ten times), and once shown again it steps on.
void tst_KiteProgressBar::hiddenSpinnerRests()
{
    QFETCH(bool, hideWindow);
    QWidget window;
    window.resize(100, 100);
    auto *spinner = new KiteLoadingSpinner(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const int shownAt = spinner->Angle();
    // The spinner must be seen stepping first, or the unchanged angle checked later would prove
    // nothing.
    QTRY_VERIFY_WITH_TIMEOUT(spinner->Angle() != shownAt, 2000);

    if (hideWindow)
        window.hide();
    else
        spinner->hide();
    // Lets the work caused by hiding settle, so that its wake-ups are not counted in the measured
    // second.
    ContextSwitches::idleFor(200);
    const int hiddenAt = spinner->Angle();
    const qint64 before = ContextSwitches::ofThisThread();
    QVERIFY(before >= 0);
    ContextSwitches::idleFor(1000);
    QCOMPARE(spinner->Angle(), hiddenAt);
    // The loop's own timer ends the wait: one wake-up, and one spare for the system.
    QVERIFY2(ContextSwitches::ofThisThread() - before <= 2, qPrintable(QString::number(ContextSwitches::ofThisThread() - before)));

    if (hideWindow)
        window.show();
    else
        spinner->show();
    QTRY_VERIFY_WITH_TIMEOUT(spinner->Angle() != hiddenAt, 2000);
}

QTEST_MAIN(tst_KiteProgressBar)
#include "tst_kiteprogressbar.moc"
