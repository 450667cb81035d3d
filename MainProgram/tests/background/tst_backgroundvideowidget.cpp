/*
 * Checks the background widget in two ways. The painting tests call the static paintBackground on
 * an image in memory and read single pixels back, so they need no shown window. The others put the
 * widget in a shown window and check the area it reports, its behaviour at zero size and its
 * transparency to the mouse.
 */
#include "Background/BackgroundVideoWidget.h"

#include <QApplication>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

namespace {

// The image starts opaque white, so a pixel that comes back with alpha 0 was cleared by
// paintBackground and not merely left alone.
QImage paint(QSize size, const QImage &frame, kite_components::ShadowParams shadow)
{
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::white);
    QPainter painter(&out);
    BackgroundVideoWidget::paintBackground(painter, size, frame, shadow);
    painter.end();
    return out;
}

QImage flat(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Black must also be fully opaque here; the colour channels may be off by up to 7.
bool isBlack(QRgb p)
{
    return qAlpha(p) == 255 && qRed(p) < 8 && qGreen(p) < 8 && qBlue(p) < 8;
}

} // namespace

class tst_BackgroundVideoWidget : public QObject
{
    Q_OBJECT

private slots:
    void noFrame();
    void letterboxed();
    void shadowWiderThanWidget();
    void noShadow();
    void areaReported();
    void emptyWidgetIgnoresUpdateRequests();
    void clicksPassThrough();
};

// With 8-pixel margins the area of a 216x136 widget is 200x120, centred on (108, 68). Without a
// frame it is still filled black, while the outermost corners of the shadow are cleared to
// transparent.
void tst_BackgroundVideoWidget::noFrame()
{
    const QImage out = paint({216, 136}, {}, BackgroundVideoWidget::defaultShadow());
    QCOMPARE(qAlpha(out.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(out.pixel(215, 135)), 0);
    QVERIFY(isBlack(out.pixel(108, 68)));
    QVERIFY(isBlack(out.pixel(9 + 10, 68)));
    // The corner of the area lies outside its rounded clip.
    QVERIFY(qAlpha(out.pixel(8, 8)) < 255);
}

void tst_BackgroundVideoWidget::letterboxed()
{
    // A 400x300 area holds a 2:1 frame as 400x200 with bars of 50 above and below.
    const QImage out = paint({416, 316}, flat({200, 100}, Qt::red),
                             BackgroundVideoWidget::defaultShadow());
    // The picture covers rows 58 to 257: 59 lies just inside it, 56 and 260 in the bars.
    QCOMPARE(out.pixelColor(208, 158), QColor(Qt::red));
    QCOMPARE(out.pixelColor(208, 8 + 51), QColor(Qt::red));
    QVERIFY(isBlack(out.pixel(208, 8 + 48)));
    QVERIFY(isBlack(out.pixel(208, 8 + 252)));
    QVERIFY(qAlpha(out.pixel(8, 8)) < 255);
    QCOMPARE(qAlpha(out.pixel(0, 0)), 0);
}

void tst_BackgroundVideoWidget::shadowWiderThanWidget()
{
    kite_components::ShadowParams shadow = BackgroundVideoWidget::defaultShadow();
    // Margins of 80 on both sides exceed the 100-pixel widget, so no area is left. The frame must
    // then not show anywhere; every seventh pixel is sampled.
    shadow.shadow_widths_ = QMargins(80, 80, 80, 80);
    const QImage out = paint({100, 100}, flat({10, 10}, Qt::red), shadow);
    for (int y = 0; y < out.height(); y += 7)
        for (int x = 0; x < out.width(); x += 7)
            QCOMPARE(qAlpha(out.pixel(x, y)), 0);
}

void tst_BackgroundVideoWidget::noShadow()
{
    kite_components::ShadowParams shadow = BackgroundVideoWidget::defaultShadow();
    shadow.shadow_widths_ = QMargins();
    const QImage out = paint({200, 100}, {}, shadow);
    // The area now reaches the widget's edges. The middles of the four sides are read because the
    // corners are rounded.
    QVERIFY(isBlack(out.pixel(0, 50)));
    QVERIFY(isBlack(out.pixel(199, 50)));
    QVERIFY(isBlack(out.pixel(100, 0)));
    QVERIFY(isBlack(out.pixel(100, 99)));
}

void tst_BackgroundVideoWidget::areaReported()
{
    QWidget window;
    window.resize(300, 200);
    auto *widget = new BackgroundVideoWidget(&window);
    widget->resize(216, 136);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Attached after the window is shown, so signals from the first layout are not counted.
    QSignalSpy spy(widget, &BackgroundVideoWidget::AvailableAreaChanged);
    kite_components::ShadowParams shadow = BackgroundVideoWidget::defaultShadow();
    shadow.shadow_widths_ = QMargins(4, 6, 8, 10);
    widget->setShadowStyle(shadow);
    QCOMPARE(spy.size(), 1);
    // Left and right take 4 + 8 from 216, top and bottom 6 + 10 from 136. Taking the entry out
    // empties the spy for the next count.
    QCOMPARE(spy.takeFirst().at(0).toSize(), QSize(204, 120));
    widget->resize(112, 116);
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.takeFirst().at(0).toSize(), QSize(100, 100));
    // An update request that leaves the area unchanged must not report it again.
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(&window, &request);
    QCOMPARE(spy.size(), 0);
}

void tst_BackgroundVideoWidget::emptyWidgetIgnoresUpdateRequests()
{
    QWidget window;
    window.resize(300, 200);
    auto *widget = new BackgroundVideoWidget(&window);
    widget->resize(0, 0);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy spy(widget, &BackgroundVideoWidget::AvailableAreaChanged);
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(&window, &request);
    QCOMPARE(widget->size(), QSize(0, 0));
    QCOMPARE(spy.size(), 0);
}

void tst_BackgroundVideoWidget::clicksPassThrough()
{
    QWidget window;
    window.resize(300, 200);
    auto *widget = new BackgroundVideoWidget(&window);
    widget->setGeometry(window.rect());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(widget->testAttribute(Qt::WA_TransparentForMouseEvents));
    // childAt skips children that are transparent for mouse events, so null means a click there
    // goes to the window itself.
    QCOMPARE(window.childAt(150, 100), nullptr);
}

QTEST_MAIN(tst_BackgroundVideoWidget)
#include "tst_backgroundvideowidget.moc"
