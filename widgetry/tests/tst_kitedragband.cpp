// The drag band of the frameless windows, on a plain window offscreen: where a press starts a
// drag, that the window follows the held button, and what ends the drag.
#include "KiteDragBand.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QtTest>

using kite_components::KiteDragBand;

namespace {

constexpr int kBand = 30;

void sendMouse(QWidget &target, QEvent::Type type, const QPoint &local, Qt::MouseButton button,
               Qt::MouseButtons held)
{
    const QPointF global = target.mapToGlobal(QPointF(local));
    QMouseEvent event(type, QPointF(local), global, button, held, Qt::NoModifier);
    QApplication::sendEvent(&target, &event);
}

} // namespace

class TestKiteDragBand : public QObject
{
    Q_OBJECT

private slots:
    void pressAndMove_data();
    void pressAndMove();
    void releaseEndsTheDrag();
    void moveWithoutTheButtonLeavesTheWindow();
};

void TestKiteDragBand::pressAndMove_data()
{
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("drags");
    QTest::newRow("top edge") << 0 << int(Qt::LeftButton) << true;
    QTest::newRow("last pixel of the band") << kBand << int(Qt::LeftButton) << true;
    QTest::newRow("one pixel below the band") << kBand + 1 << int(Qt::LeftButton) << false;
    QTest::newRow("far below the band") << 300 << int(Qt::LeftButton) << false;
    QTest::newRow("right button in the band") << 10 << int(Qt::RightButton) << false;
}

void TestKiteDragBand::pressAndMove()
{
    QFETCH(int, y);
    QFETCH(int, button);
    QFETCH(bool, drags);
    QWidget window;
    window.resize(400, 400);
    auto *band = new KiteDragBand(&window, kBand);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QPoint start = window.pos();
    const auto pressed = Qt::MouseButton(button);

    sendMouse(window, QEvent::MouseButtonPress, QPoint(100, y), pressed, pressed);
    QCOMPARE(band->IsDragging(), drags);
    sendMouse(window, QEvent::MouseMove, QPoint(140, y + 25), Qt::NoButton, pressed);
    QCOMPARE(window.pos(), drags ? start + QPoint(40, 25) : start);
}

void TestKiteDragBand::releaseEndsTheDrag()
{
    QWidget window;
    window.resize(400, 400);
    auto *band = new KiteDragBand(&window, kBand);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    sendMouse(window, QEvent::MouseButtonPress, QPoint(100, 5), Qt::LeftButton, Qt::LeftButton);
    QVERIFY(band->IsDragging());
    sendMouse(window, QEvent::MouseButtonRelease, QPoint(100, 5), Qt::LeftButton, Qt::NoButton);
    QVERIFY(!band->IsDragging());
    const QPoint after = window.pos();
    sendMouse(window, QEvent::MouseMove, QPoint(160, 60), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(window.pos(), after);
}

// A drag whose button went up outside the window (no release arrived) does not move it on.
// Moves without a button reach the window only while it tracks the mouse, as windows with
// hover effects do.
void TestKiteDragBand::moveWithoutTheButtonLeavesTheWindow()
{
    QWidget window;
    window.setMouseTracking(true);
    window.resize(400, 400);
    new KiteDragBand(&window, kBand);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    sendMouse(window, QEvent::MouseButtonPress, QPoint(100, 5), Qt::LeftButton, Qt::LeftButton);
    const QPoint start = window.pos();
    sendMouse(window, QEvent::MouseMove, QPoint(160, 60), Qt::NoButton, Qt::NoButton);
    QCOMPARE(window.pos(), start);
}

QTEST_MAIN(TestKiteDragBand)
#include "tst_kitedragband.moc"
