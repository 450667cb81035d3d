// The bottom strip: where its logo area lies, what it paints there and at its left, and when
// the pointer becomes a hand or is given back.
#include "CommonWidget/gamebottombarwidget.h"

#include <QCursor>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QtTest>

namespace {

const QString kAppIcon = QStringLiteral(":/images/imgs/topbar/AppIco.png");

// The bar at the bottom of a window of its own.
struct Strip
{
    explicit Strip(int width = 1280)
    {
        host.resize(width, 120);
        host.move(40, 40);
        bar = new GameBottomBarWidget(&host);
        bar->setGeometry(0, 64, width, 56);
        bar->setLogoSize(QSize(40, 40));
        host.show();
    }

    QImage picture() const
    {
        QImage image(bar->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        bar->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image.convertToFormat(QImage::Format_ARGB32);
    }
    QPoint global(const QPoint &inBar) const { return bar->mapToGlobal(inBar); }
    // Puts the pointer there; the enter and move events this makes are delivered first.
    void placePointer(const QPoint &inBar) const
    {
        QCursor::setPos(global(inBar));
        QCoreApplication::processEvents();
    }
    void pointerMovesTo(const QPoint &inBar) const
    {
        QMouseEvent move(QEvent::MouseMove, QPointF(inBar), QPointF(global(inBar)), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(bar, &move);
    }
    bool hasOwnCursor() const { return bar->testAttribute(Qt::WA_SetCursor); }
    bool showsHand() const { return hasOwnCursor() && bar->cursor().shape() == Qt::PointingHandCursor; }

    QWidget host;
    GameBottomBarWidget *bar = nullptr;
};

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

bool isBlank(const QImage &image, const QRect &area)
{
    for (int y = qMax(0, area.top()); y <= qMin(image.height() - 1, area.bottom()); ++y) {
        for (int x = qMax(0, area.left()); x <= qMin(image.width() - 1, area.right()); ++x) {
            if (image.pixelColor(x, y).alpha() != 0)
                return false;
        }
    }
    return true;
}

bool near(const QColor &painted, const QColor &expected, int tolerance = 3)
{
    return qAbs(painted.red() - expected.red()) <= tolerance && qAbs(painted.green() - expected.green()) <= tolerance
           && qAbs(painted.blue() - expected.blue()) <= tolerance
           && qAbs(painted.alpha() - expected.alpha()) <= tolerance;
}

} // namespace

class TestBottomBar : public QObject
{
    Q_OBJECT

private slots:
    void logoArea_data();
    void logoArea();
    void constructedLook();
    void emptyLogoPaintsOnlyLeftGraphic();
    void unloadableLogoStillPaintsRingAndMarker();
    void logoPaintedInItsFrame();
    void gameIconAndNameDoNotRepaint();
    void leavingUnsetsCursorAfterTimer();
    void timerOverLogoShowsHand();
    void hostMoveOrResizeUnsetsAtOnce_data();
    void hostMoveOrResizeUnsetsAtOnce();
};

void TestBottomBar::logoArea_data()
{
    QTest::addColumn<QSize>("barSize");
    QTest::addColumn<QSize>("logoSize");
    QTest::addColumn<QRect>("area");
    QTest::newRow("main window") << QSize(1280, 56) << QSize(40, 40) << QRect(616, 4, 48, 48);
    QTest::newRow("odd free width, half truncated") << QSize(1281, 56) << QSize(40, 40) << QRect(616, 4, 48, 48);
    QTest::newRow("logo larger than the bar") << QSize(100, 56) << QSize(80, 80) << QRect(6, -16, 88, 88);
}

void TestBottomBar::logoArea()
{
    QFETCH(QSize, barSize);
    QFETCH(QSize, logoSize);
    QFETCH(QRect, area);
    QWidget host;
    GameBottomBarWidget bar(&host);
    bar.setMinimumWidth(0);
    bar.setMaximumWidth(QWIDGETSIZE_MAX);
    bar.resize(barSize);
    bar.setLogoSize(logoSize);
    QCOMPARE(bar.size(), barSize);
    QCOMPARE(bar.logoArea(), area);
    // Painting follows the same formulas, whatever the logo's size.
    bar.setLogoPath(QStringLiteral("/nonexistent/logo.png"));
    QImage image(bar.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    bar.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
}

void TestBottomBar::constructedLook()
{
    Strip strip;
    QCOMPARE(strip.bar->height(), 56);
    QVERIFY(strip.bar->testAttribute(Qt::WA_Hover));
    QVERIFY(strip.bar->hasMouseTracking());
    kite_components::BorderRadiusParams radius;
    strip.bar->GetBorderRadius(radius);
    QCOMPARE(radius.top_left_, 0);
    QCOMPARE(radius.top_right_, 0);
    QCOMPARE(radius.bottom_right_, 8);
    QCOMPARE(radius.bottom_left_, 8);
}

void TestBottomBar::emptyLogoPaintsOnlyLeftGraphic()
{
    Strip strip;
    const QImage picture = strip.picture();
    QVERIFY(!isBlank(picture, QRect(32, 16, 59, 24)));
    // Nothing but the graphic: left of it, between it and the right end, above and below it.
    QVERIFY(isBlank(picture, QRect(0, 0, 32, 56)));
    QVERIFY(isBlank(picture, QRect(91, 0, 1280 - 91, 56)));
    QVERIFY(isBlank(picture, QRect(32, 0, 59, 16)));
    QVERIFY(isBlank(picture, QRect(32, 40, 59, 16)));
}

void TestBottomBar::unloadableLogoStillPaintsRingAndMarker()
{
    Strip strip;
    strip.bar->setLogoPath(QStringLiteral("/nonexistent/logo.png"));
    const QImage picture = strip.picture();
    // The ring between the outer (616, 4, 48, 48) and the inner (620, 8, 40, 40) rectangle.
    const QColor ring(0x7D, 0x7D, 0x7D, 0x3B);
    for (const QPoint &onRing : {QPoint(617, 28), QPoint(662, 28), QPoint(640, 50)})
        QVERIFY2(near(picture.pixelColor(onRing), ring, 4), qPrintable(picture.pixelColor(onRing).name(QColor::HexArgb)));
    // The marker, 14 x 2 from (633, 4), over the ring; its rounded ends are partly covered.
    const QColor marker(0xFF, 0xD4, 0x79);

    for (const QPoint &onMarker : {QPoint(634, 4), QPoint(640, 5), QPoint(645, 4)})
        QVERIFY2(near(picture.pixelColor(onMarker), marker), qPrintable(picture.pixelColor(onMarker).name(QColor::HexArgb)));
    QVERIFY(!near(picture.pixelColor(632, 4), marker));
    QVERIFY(!near(picture.pixelColor(647, 4), marker));
    QVERIFY(!near(picture.pixelColor(640, 6), marker));
    // An empty centre.
    QVERIFY(isBlank(picture, QRect(628, 16, 24, 24)));
}

void TestBottomBar::logoPaintedInItsFrame()
{
    Strip strip;
    strip.bar->setLogoPath(kAppIcon);
    const QImage picture = strip.picture();
    QCOMPARE(picture.pixelColor(640, 28).alpha(), 255);
    // Clipped to the inner rectangle: nothing of the logo outside the ring.
    QVERIFY(isBlank(picture, QRect(600, 0, 14, 56)));
    QVERIFY(isBlank(picture, QRect(666, 0, 14, 56)));
}

void TestBottomBar::gameIconAndNameDoNotRepaint()
{
    Strip strip;
    QVERIFY(QTest::qWaitForWindowExposed(&strip.host));
    PaintCounter paints(strip.bar);
    QCoreApplication::processEvents();
    paints.count = 0;
    strip.bar->setGameIcon(QStringLiteral(":/images/imgs/contents/bottom_game_icon_showthumbpic.png"));
    strip.bar->setGameName(QStringLiteral("Veldmark"));
    QCoreApplication::processEvents();
    QCOMPARE(paints.count, 0);
    strip.bar->setLogoPath(kAppIcon);
    QTRY_VERIFY(paints.count > 0);
}

void TestBottomBar::leavingUnsetsCursorAfterTimer()
{
    Strip strip;
    QVERIFY(QTest::qWaitForWindowExposed(&strip.host));
    strip.placePointer(QPoint(200, 28));
    strip.bar->setCursor(Qt::PointingHandCursor);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(strip.bar, &leave);
    QVERIFY(strip.showsHand());
    QTRY_VERIFY(!strip.hasOwnCursor());
}

void TestBottomBar::timerOverLogoShowsHand()
{
    Strip strip;
    QVERIFY(QTest::qWaitForWindowExposed(&strip.host));
    // A move seen outside the logo starts the timer; by its end the pointer is over the logo.
    strip.placePointer(QPoint(640, 28));
    strip.pointerMovesTo(QPoint(200, 28));
    QTRY_VERIFY(strip.showsHand());
    // A move onto the logo stops the timer again: its end would have shown the hand.
    strip.bar->unsetCursor();
    strip.pointerMovesTo(QPoint(200, 28));
    strip.pointerMovesTo(QPoint(640, 28));
    QTest::qWait(300);
    QVERIFY(!strip.hasOwnCursor());
}

void TestBottomBar::hostMoveOrResizeUnsetsAtOnce_data()
{
    QTest::addColumn<bool>("resize");
    QTest::newRow("move") << false;
    QTest::newRow("resize") << true;
}

void TestBottomBar::hostMoveOrResizeUnsetsAtOnce()
{
    QFETCH(bool, resize);
    Strip strip;
    QVERIFY(QTest::qWaitForWindowExposed(&strip.host));
    strip.bar->setCursor(Qt::PointingHandCursor);
    // The timer runs, and would show the hand when it ends with the pointer over the logo.
    strip.placePointer(QPoint(640, 28));
    strip.pointerMovesTo(QPoint(200, 28));
    if (resize) {
        QResizeEvent event(QSize(1300, 120), strip.host.size());
        QCoreApplication::sendEvent(&strip.host, &event);
    } else {
        QMoveEvent event(QPoint(60, 60), strip.host.pos());
        QCoreApplication::sendEvent(&strip.host, &event);
    }
    QVERIFY(!strip.hasOwnCursor());
    // The timer was stopped with it.
    QTest::qWait(300);
    QVERIFY(!strip.hasOwnCursor());
}

QTEST_MAIN(TestBottomBar)
#include "tst_bottombar.moc"
