// The backdrop blur: the box pass and the blur as functions, and the frame in a shadow-frame
// window whose content frame has a background picture, at the device pixel ratio the run has
// (1, or 2 under QT_SCALE_FACTOR=2).
#include "CommonWidget/backdropblurframe.h"

#include "KiteShadowFrame.h"
#include "KiteStyleManager.h"

#include <QPainter>
#include <QtTest>

#include <algorithm>
#include <memory>

using kite_components::KiteFrame;
using kite_components::KiteShadowFrame;

namespace {

// Makes an image one pixel thick, a row or a column, so one list of numbers can test both
// directions. Each value goes into all four channels, alpha included, so comparing whole images
// also checks that every channel is summed alike.
QImage line(const QList<int> &values, bool horizontal)
{
    const int n = int(values.size());
    QImage image(horizontal ? QSize(n, 1) : QSize(1, n), QImage::Format_ARGB32);
    for (int i = 0; i < n; ++i) {
        const int v = values.at(i);
        image.setPixel(horizontal ? i : 0, horizontal ? 0 : i, qRgba(v, v, v, v));
    }
    return image;
}

// The box blur written the plain way: every output pixel sums its whole window.
QImage naivePass(const QImage &in, int n, bool horizontal)
{
    QImage out(in.size(), QImage::Format_ARGB32);
    const int length = horizontal ? in.width() : in.height();
    for (int y = 0; y < in.height(); ++y) {
        for (int x = 0; x < in.width(); ++x) {
            int sum[4] = {0, 0, 0, 0};
            for (int k = -n; k <= n; ++k) {
                const int at = std::clamp((horizontal ? x : y) + k, 0, length - 1);
                const QRgb p = horizontal ? in.pixel(at, y) : in.pixel(x, at);
                sum[0] += qAlpha(p);
                sum[1] += qRed(p);
                sum[2] += qGreen(p);
                sum[3] += qBlue(p);
            }
            // The window always counts 2n + 1 pixels, repeated ones included, and the integer
            // division drops the remainder. The comparison with the real blur is exact, so
            // rounding here instead would make it fail.
            const int w = 2 * n + 1;
            out.setPixel(x, y, qRgba(sum[1] / w, sum[2] / w, sum[3] / w, sum[0] / w));
        }
    }
    return out;
}

// The reference for the whole blur: a transparent margin of 2n on each side, three rounds of a
// horizontal and a vertical pass, then the margin cut off again. For n = 2 a 13 x 7 source becomes
// 21 x 15 with its first pixel at (4, 4).
QImage naiveBlur(const QImage &source, int n)
{
    QImage padded(source.width() + 4 * n, source.height() + 4 * n, QImage::Format_ARGB32);
    padded.fill(0);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            padded.setPixel(x + 2 * n, y + 2 * n, source.pixel(x, y));
    // A margin of 2n is enough for three rounds. Two rounds carry colour at most 2n outwards, and
    // the third reads no further than n beyond the source area, so the repeated end pixels of the
    // padded image never affect the part that is kept.
    for (int round = 0; round < 3; ++round)
        padded = naivePass(naivePass(padded, n, true), n, false);
    return padded.copy(2 * n, 2 * n, source.width(), source.height());
}

// A picture in which every place looks different, so a crop taken elsewhere cannot match.
QImage testBackground()
{
    QImage image(640, 360, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7) % 256, (y * 5) % 256, (x + y) % 256));
    return image;
}

// The frame's picture as the rebuild should make it: the content frame's background scaled to
// its device size, the panel's device rectangle cut out of it and blurred.
QImage expectedBackdrop(KiteFrame *content, QWidget *panel, int deviceRadius)
{
    const qreal r = panel->devicePixelRatioF();
    const QImage scaled = content->GetBackgroundImage().scaled(
        QSize(qRound(content->width() * r), qRound(content->height() * r)), Qt::IgnoreAspectRatio,
        Qt::SmoothTransformation);
    // Mapped to the content frame and not to the direct parent, because the holder adds its own
    // offset. A holder at (10, 10) with the panel at (37, 51) gives (47, 61); at ratio 2 a 123 x
    // 45 panel is cut out at (94, 122) with 246 x 90 pixels.
    const QPoint at = panel->mapTo(content, QPoint(0, 0));
    const QRect crop(qRound(at.x() * r), qRound(at.y() * r), qRound(panel->width() * r),
                     qRound(panel->height() * r));
    QImage blurred = BackdropBlurFrame::blurImage(scaled.copy(crop), deviceRadius);
    blurred.setDevicePixelRatio(r);
    return blurred;
}

// What the cached pixmap holds, in the form the pixmap keeps it.
QImage asPixmapImage(const QImage &image)
{
    // Comparing two QImages fails when their formats differ, even with equal colours. Sending the
    // expected image through a pixmap gives it the same conversion that the cached picture went
    // through.
    return QPixmap::fromImage(image).toImage();
}

// Only the shell is owned here. The other three pointers refer to widgets inside its tree and die
// with it; moving a Window leaves them valid, since the widgets themselves stay where they are.
struct Window
{
    std::unique_ptr<KiteShadowFrame> shell;
    KiteFrame *content = nullptr;
    KiteFrame *holder = nullptr;
    BackdropBlurFrame *panel = nullptr;
};

// A 480 x 300 shadow frame with the test background; the panel sits in a holder frame at
// holderAt, itself at panelAt inside the holder.
Window makeWindow(const QPoint &holderAt, const QRect &panelGeometry, bool withImage = true)
{
    Window w;
    w.shell = std::make_unique<KiteShadowFrame>(QStringLiteral("backdrop_window"));
    w.shell->SetContentFixedSize(480, 300);
    w.content = w.shell->GetShadowContentFrame();
    if (withImage)
        w.content->SetBackgroundImage(testBackground());
    w.holder = new KiteFrame(w.content);
    w.holder->setGeometry(QRect(holderAt, QSize(460, 280)));
    w.panel = new BackdropBlurFrame(w.holder);
    w.panel->setGeometry(panelGeometry);
    return w;
}

bool showAndPaint(Window &w)
{
    w.shell->show();
    if (!QTest::qWaitForWindowExposed(w.shell.get()))
        return false;
    // Paints the panel now instead of waiting for a paint event, so the cached backdrop can be
    // read as soon as this function returns. Tests that change the panel later must grab it again
    // before they look.
    w.panel->grab();
    return true;
}

QColor pixelOf(QWidget &window, QWidget *child, const QPoint &at)
{
    const QImage image = window.grab().toImage();
    // Grabs are in device pixels while the point is in the child's logical ones. A panel at (20,
    // 100) in its window and the point (150, 28) give (170, 128), which at ratio 2 is pixel (340,
    // 256).
    const QPoint p = child->mapTo(&window, at) * window.devicePixelRatio();
    return image.pixelColor(p);
}

} // namespace

// Tests of the pure functions compare with tables or with the naive versions above. Those of the
// frame build a window, set the panel up, paint it with showAndPaint or a grab, and only then read
// the cached backdrop or a pixel of the window.
class TestBackdropBlur : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void boxBlurPass_data();
    void boxBlurPass();
    void boxBlurPassKeepsChannelsApart();
    void blurLeavesSomeImagesUnchanged_data();
    void blurLeavesSomeImagesUnchanged();
    void blurMatchesThePlainComputation();
    void uniformImageFadesAtTheEdges();
    void backdropIsTheBlurredCropBehindThePanel_data();
    void backdropIsTheBlurredCropBehindThePanel();
    void rebuildsOnlyAfterAChange();
    void overlayGradientReplacesTheFramesOwnLook_data();
    void overlayGradientReplacesTheFramesOwnLook();
    void withoutABackgroundTheFrameShowsItsOwn_data();
    void withoutABackgroundTheFrameShowsItsOwn();
};

void TestBackdropBlur::initTestCase()
{
    kite_components::KiteStyleManager::Instance()->SetCurrentLang(QStringLiteral("en_US"));
}

void TestBackdropBlur::boxBlurPass_data()
{
    QTest::addColumn<QList<int>>("input");
    QTest::addColumn<int>("radius");
    QTest::addColumn<QList<int>>("expected");
    QTest::newRow("one opaque pixel, n=1") << QList<int>{0, 0, 255, 0, 0} << 1
                                           << QList<int>{0, 85, 85, 85, 0};
    // The first pixel counts twice in its own window, 510 / 3 = 170, and once in its neighbour's,
    // 255 / 3 = 85. A pass that took outside pixels as transparent would give 85 in both places.
    QTest::newRow("first pixel repeats before the line") << QList<int>{255, 0, 0, 0, 0} << 1
                                                         << QList<int>{170, 85, 0, 0, 0};
    QTest::newRow("last pixel repeats after the line") << QList<int>{0, 0, 0, 0, 255} << 1
                                                       << QList<int>{0, 0, 0, 85, 170};
    // 254 / 5 is 50.8, so a pass that rounded would give 51 here.
    QTest::newRow("n=2 divides by 5, truncated") << QList<int>{0, 0, 0, 0, 254, 0, 0, 0, 0} << 2
                                                 << QList<int>{0, 0, 50, 50, 50, 50, 50, 0, 0};
    QTest::newRow("100 / 3 truncates to 33") << QList<int>{0, 100, 0} << 1
                                             << QList<int>{33, 33, 33};
    // Both ends are repeated within one window: 90 + 90 + 90 + 0 + 0 = 270 gives 54, and 90 + 90 +
    // 0 + 0 + 0 = 180 gives 36.
    QTest::newRow("window longer than the line") << QList<int>{90, 0} << 2
                                                 << QList<int>{54, 36};
    QTest::newRow("n=0 copies") << QList<int>{10, 20, 30} << 0 << QList<int>{10, 20, 30};
}

void TestBackdropBlur::boxBlurPass()
{
    QFETCH(QList<int>, input);
    QFETCH(int, radius);
    QFETCH(QList<int>, expected);
    for (bool horizontal : {true, false}) {
        // The target starts as a null image, so the pass has to give it size and format itself.
        // The next test passes one that already fits.
        QImage target;
        BackdropBlurFrame::boxBlurPass(line(input, horizontal), target, radius, horizontal);
        QCOMPARE(target.format(), QImage::Format_ARGB32);
        QCOMPARE(target, line(expected, horizontal));
    }
}

void TestBackdropBlur::boxBlurPassKeepsChannelsApart()
{
    QImage source(3, 1, QImage::Format_ARGB32);
    source.fill(0);
    // Every channel has its own value, so a swapped or mixed pair would show. Divided by 3 they
    // give 10, 20 (61 / 3 truncated), 30 (92 / 3 truncated) and alpha 85, and both pixels checked
    // have this one in their window.
    source.setPixel(1, 0, qRgba(30, 61, 92, 255));
    QImage target(3, 1, QImage::Format_ARGB32);
    BackdropBlurFrame::boxBlurPass(source, target, 1, true);
    QCOMPARE(target.pixel(0, 0), qRgba(10, 20, 30, 85));
    QCOMPARE(target.pixel(1, 0), qRgba(10, 20, 30, 85));
}

void TestBackdropBlur::blurLeavesSomeImagesUnchanged_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<int>("radius");
    QImage small(4, 3, QImage::Format_RGB32);
    small.fill(QColor(0x40, 0x80, 0xC0));
    QTest::newRow("null image") << QImage() << 3;
    QTest::newRow("radius 0") << small << 0;
    QTest::newRow("negative radius") << small << -2;
}

void TestBackdropBlur::blurLeavesSomeImagesUnchanged()
{
    QFETCH(QImage, image);
    QFETCH(int, radius);
    const QImage blurred = BackdropBlurFrame::blurImage(image, radius);
    QCOMPARE(blurred.isNull(), image.isNull());
    QCOMPARE(blurred, image);
    // A real blur returns ARGB32 even for an RGB32 source, as the test of the uniform image shows.
    // An unchanged format therefore tells that the image came back without any blurring.
    QCOMPARE(blurred.format(), image.format());
}

void TestBackdropBlur::blurMatchesThePlainComputation()
{
    QImage source(13, 7, QImage::Format_ARGB32);
    quint32 seed = 12345;
    for (int y = 0; y < source.height(); ++y) {
        for (int x = 0; x < source.width(); ++x) {
            // A fixed seed and unsigned arithmetic that wraps at 32 bits give the same noise on
            // every run, so a failure can be repeated.
            seed = seed * 1103515245u + 12345u;
            source.setPixel(x, y, seed | 0xFF000000u);
        }
    }
    // With n = 3 the window is 7 pixels, as tall as the whole source, so every row of the result
    // is also touched by the transparent margin.
    for (int n : {1, 2, 3}) {
        const QImage blurred = BackdropBlurFrame::blurImage(source, n);
        QCOMPARE(blurred.size(), source.size());
        QCOMPARE(blurred, naiveBlur(source, n));
    }
}

void TestBackdropBlur::uniformImageFadesAtTheEdges()
{
    QImage source(40, 40, QImage::Format_RGB32);
    source.fill(QColor(255, 0, 0));
    const QImage blurred = BackdropBlurFrame::blurImage(source, 2);
    QCOMPARE(blurred.format(), QImage::Format_ARGB32);
    // Three passes with n = 2 reach 6 pixels, so the centre sees nothing but red and stays exact.
    QCOMPARE(blurred.pixel(20, 20), qRgba(255, 0, 0, 255));
    // Three boxes of 5 make weights that add up to 125. At x = 0 the source holds 72 of them,
    // about 147 of 255; at x = 3 it holds 115, about 235; the corner fades in both directions, to
    // about 85. Truncation lowers these a little, so only their order is checked.
    const QColor edge = blurred.pixelColor(0, 20);
    const QColor corner = blurred.pixelColor(0, 0);
    const QColor inside = blurred.pixelColor(3, 20);
    QVERIFY(edge.alpha() < inside.alpha());
    QVERIFY(inside.alpha() < 255);
    QVERIFY(corner.alpha() < edge.alpha());
    // The transparent padding is black too: the edge darkens as it fades.
    QVERIFY(edge.red() < 255);
}

void TestBackdropBlur::backdropIsTheBlurredCropBehindThePanel_data()
{
    QTest::addColumn<QPoint>("holderAt");
    QTest::addColumn<QRect>("panelGeometry");
    QTest::addColumn<int>("radius");
    QTest::addColumn<int>("deviceRadiusAt1");
    QTest::addColumn<int>("deviceRadiusAt2");
    const QPoint origin(0, 0);
    const QRect bottomBar(0, 224, 460, 56);
    QTest::newRow("default radius") << origin << bottomBar << 20 << 20 << 40;
    // The lower limit of 1 applies after scaling: 0 x 2 is still 0 and becomes 1. Applied before
    // scaling it would give 2 at ratio 2.
    QTest::newRow("radius 0 blurs with 1") << origin << bottomBar << 0 << 1 << 1;
    QTest::newRow("radius 1 doubles at ratio 2") << origin << bottomBar << 1 << 1 << 2;
    QTest::newRow("radius 3") << origin << bottomBar << 3 << 3 << 6;
    QTest::newRow("nested and off the corner") << QPoint(10, 10) << QRect(37, 51, 123, 45) << 4
                                               << 4 << 8;
}

void TestBackdropBlur::backdropIsTheBlurredCropBehindThePanel()
{
    QFETCH(QPoint, holderAt);
    QFETCH(QRect, panelGeometry);
    QFETCH(int, radius);
    QFETCH(int, deviceRadiusAt1);
    QFETCH(int, deviceRadiusAt2);
    Window w = makeWindow(holderAt, panelGeometry);
    QCOMPARE(w.panel->blurRadius(), 20);
    w.panel->setBlurRadius(radius);
    QVERIFY(showAndPaint(w));

    const qreal ratio = w.panel->devicePixelRatioF();
    // The table has expected radii for these two ratios only; any other would silently be compared
    // with the column for ratio 1.
    QVERIFY(ratio == 1.0 || ratio == 2.0);
    const int deviceRadius = ratio == 2.0 ? deviceRadiusAt2 : deviceRadiusAt1;
    const QPixmap backdrop = w.panel->cachedBackdrop();
    QVERIFY(!backdrop.isNull());
    QCOMPARE(backdrop.devicePixelRatio(), ratio);
    QCOMPARE(backdrop.size(), panelGeometry.size() * ratio);
    const QImage expected = expectedBackdrop(w.content, w.panel, deviceRadius);
    QCOMPARE(backdrop.toImage(), asPixmapImage(expected));
    // A neighbouring radius gives another picture, so the radius above is the one used.
    QVERIFY(backdrop.toImage() != asPixmapImage(expectedBackdrop(w.content, w.panel,
                                                                  deviceRadius + 1)));
}

void TestBackdropBlur::rebuildsOnlyAfterAChange()
{
    Window w = makeWindow(QPoint(0, 0), QRect(20, 200, 300, 56));
    QVERIFY(showAndPaint(w));
    // Copies of a pixmap share its cache key and a newly made pixmap gets another, so an equal key
    // means the backdrop was kept. A null pixmap has key 0, which is why the first key is checked
    // against that.
    const auto key = [&w] { return w.panel->cachedBackdrop().cacheKey(); };
    const auto paintAgain = [&w] { w.panel->grab(); };
    qint64 last = key();
    QVERIFY(last != 0);

    paintAgain();
    QCOMPARE(key(), last);
    // 20 is already the default, so setting it changes nothing and must not cost a rebuild.
    w.panel->setBlurRadius(20);
    paintAgain();
    QCOMPARE(key(), last);
    w.panel->setBlurRadius(20);
    paintAgain();
    QCOMPARE(key(), last);

    w.panel->setBlurRadius(6);
    paintAgain();
    QVERIFY(key() != last);
    last = key();
    w.panel->setBlurRadius(6);
    paintAgain();
    QCOMPARE(key(), last);

    // Nothing about the panel has changed here; the explicit request alone must lead to a new
    // picture at the next paint.
    w.panel->refreshBackdrop();
    paintAgain();
    QVERIFY(key() != last);
    last = key();

    // The panel now covers another part of the background, so the old crop would be wrong. The
    // picture is compared as well as the key, to show that it was taken from the new place and
    // with radius 6 still in force.
    w.panel->move(24, 180);
    paintAgain();
    QVERIFY(key() != last);
    QCOMPARE(w.panel->cachedBackdrop().toImage(),
             asPixmapImage(expectedBackdrop(w.content, w.panel,
                                            qRound(6 * w.panel->devicePixelRatioF()))));
    last = key();

    w.panel->resize(280, 50);
    paintAgain();
    QVERIFY(key() != last);
    last = key();

    // The gradient is not part of the cached picture, so a new one needs a repaint but no new
    // blur.
    w.panel->setOverlayGradient(QLinearGradient(0, 0, 0, 50));
    paintAgain();
    QCOMPARE(key(), last);
}

void TestBackdropBlur::overlayGradientReplacesTheFramesOwnLook_data()
{
    QTest::addColumn<bool>("gradient");
    QTest::addColumn<QColor>("centre");
    QTest::addColumn<QColor>("edge");
    QTest::newRow("own background and border") << false << QColor(0xFF, 0, 0) << QColor(0, 0xFF, 0);
    QTest::newRow("overlay gradient") << true << QColor(0, 0, 0xFF) << QColor(0, 0, 0xFF);
}

void TestBackdropBlur::overlayGradientReplacesTheFramesOwnLook()
{
    QFETCH(bool, gradient);
    QFETCH(QColor, centre);
    QFETCH(QColor, edge);
    Window w = makeWindow(QPoint(0, 0), QRect(20, 200, 300, 56));
    w.panel->SetBackgroundColorParams(QStringLiteral("#FF0000"));
    w.panel->SetBorderWidth(4);
    w.panel->SetBorderColorParams(QStringLiteral("#00FF00"));
    if (gradient) {
        // Both stops have the same opaque blue, so the expected colour does not depend on where in
        // the gradient a pixel lies, and no backdrop shines through.
        QLinearGradient blue(0, 0, 0, 56);
        blue.setColorAt(0, QColor(0, 0, 0xFF));
        blue.setColorAt(1, QColor(0, 0, 0xFF));
        w.panel->setOverlayGradient(blue);
    }
    QVERIFY(showAndPaint(w));
    QCOMPARE(pixelOf(*w.shell, w.panel, QPoint(150, 28)), centre);
    // This point and the next lie one pixel inside the left and top sides, within the 4 pixel
    // border. With the gradient set they must be blue like the centre, so the border is gone too.
    QCOMPARE(pixelOf(*w.shell, w.panel, QPoint(1, 28)), edge);
    QCOMPARE(pixelOf(*w.shell, w.panel, QPoint(150, 1)), edge);
}

void TestBackdropBlur::withoutABackgroundTheFrameShowsItsOwn_data()
{
    QTest::addColumn<bool>("shadowFrame");
    QTest::addColumn<bool>("backgroundImage");
    QTest::newRow("plain window") << false << false;
    // A picture on an ordinary frame is not enough: the panel must still have no backdrop,
    // although its parent has a background image.
    QTest::newRow("plain window, picture set on it") << false << true;
    QTest::newRow("shadow frame without a picture") << true << false;
}

void TestBackdropBlur::withoutABackgroundTheFrameShowsItsOwn()
{
    QFETCH(bool, shadowFrame);
    QFETCH(bool, backgroundImage);
    std::unique_ptr<QWidget> window;
    BackdropBlurFrame *panel = nullptr;
    if (shadowFrame) {
        auto shell = std::make_unique<KiteShadowFrame>(QStringLiteral("backdrop_window"));
        shell->SetContentFixedSize(400, 200);
        panel = new BackdropBlurFrame(shell->GetShadowContentFrame());
        // The typed pointer is needed for the set-up and is handed over afterwards. The panel is a
        // child of the frame and moves nowhere, so its pointer stays valid.
        window = std::move(shell);
    } else {
        auto plain = std::make_unique<KiteFrame>();
        plain->resize(400, 200);
        if (backgroundImage)
            plain->SetBackgroundImage(testBackground());
        panel = new BackdropBlurFrame(plain.get());
        window = std::move(plain);
    }
    panel->setGeometry(20, 100, 300, 56);
    panel->SetBackgroundColorParams(QStringLiteral("#123456"));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    panel->grab();
    // The null check proves that no backdrop was made; the pixel then proves that the frame still
    // paints its own background colour.
    QVERIFY(panel->cachedBackdrop().isNull());
    QCOMPARE(pixelOf(*window, panel, QPoint(150, 28)), QColor(0x12, 0x34, 0x56));
}

QTEST_MAIN(TestBackdropBlur)
#include "tst_backdropblur.moc"
