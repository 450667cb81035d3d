// The home page's banner: which image slides in from where for the arrows and the dots, when
// the timer restarts, what is reported and opened, and what is painted where.
#include "CommonWidget/imagecarouselwidget.h"

#include "KiteIconButton.h"

#include "RecordingEventSink.h"
#include "UrlRecorder.h"

#include <QPainter>
#include <QPropertyAnimation>
#include <QTimer>
#include <QtTest>

using kite_components::KiteIconButton;

namespace {

using Params = QHash<QString, QVariant>;

// The colours are far apart, so one pixel is enough to tell which image is painted where. Image i
// gets colour i % 3, and the tests use at most three images at a time.
const QList<QColor> kColours{QColor(0xD0, 0x30, 0x30), QColor(0x30, 0xB0, 0x40), QColor(0x30, 0x50, 0xD0)};
// Middle of the left and of the right half of the picture, clear of the dots.
const QPoint kLeftHalf(100, 116);
const QPoint kRightHalf(340, 116);

// The default size is twice the 448 x 224 area in which the banner paints its picture, so the
// image has to be scaled down to fit.
QImage plain(const QColor &colour, const QSize &size = QSize(896, 448))
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// Each index has its own link, so a recorded URL shows which image was acted on.
QString linkOf(int index)
{
    return QStringLiteral("https://banner.example.test/%1").arg(index);
}

// The banner in a window of its own, on screen.
struct Banner
{
    explicit Banner(int images = 3)
    {
        // Leaves 16 pixels at the left and right and 14 above and below a banner of 448 x 232.
        window.resize(480, 260);
        carousel = new ImageCarouselWidget(&window);
        carousel->move(16, 14);
        // A minute is longer than any test should take, so slides start only when a test asks for
        // one. Tests of the timer itself set 600 ms before they start the carousel.
        carousel->setAutoPlayInterval(60000);
        for (int i = 0; i < images; ++i)
            carousel->addImage(plain(kColours.at(i % 3)), linkOf(i));
        window.show();
    }

    // Looked up by type alone, so the first property animation among the banner's children is the
    // one used. A second one in the widget would make this, and the helpers built on it,
    // ambiguous.
    QPropertyAnimation *animation() const { return carousel->findChild<QPropertyAnimation *>(); }
    QTimer *timer() const { return carousel->findChild<QTimer *>(QStringLiteral("ImageCarouselWidget_m_timer")); }
    KiteIconButton *arrow(const char *name) const
    {
        return carousel->findChild<KiteIconButton *>(QLatin1String(name));
    }
    KiteIconButton *left() const { return arrow("ImageCarouselWidget_m_leftButton"); }
    KiteIconButton *right() const { return arrow("ImageCarouselWidget_m_rightButton"); }
    QList<KiteIconButton *> dots() const
    {
        // Made in the row's order, left to right.
        QList<KiteIconButton *> found;
        // The dots are told from the two arrows by being checkable, since the arrows are buttons
        // of the same class. The position in the list is the index of the image.
        for (KiteIconButton *button : carousel->findChildren<KiteIconButton *>()) {
            if (button->isCheckable())
                found << button;
        }
        return found;
    }
    // Returns a list and not one index, so that no dot or two checked dots also fail a comparison
    // with the expected one.
    QList<int> checkedDots() const
    {
        QList<int> checked;
        const QList<KiteIconButton *> all = dots();
        for (int i = 0; i < all.size(); ++i) {
            if (all.at(i)->isChecked())
                checked << i;
        }
        return checked;
    }
    // The banner as it paints itself, children included, over nothing.
    QImage picture() const
    {
        // Starts fully transparent, so alpha 0 in the result means that nothing was painted there.
        QImage image(carousel->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        carousel->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image.convertToFormat(QImage::Format_ARGB32);
    }
    // Holds the running slide halfway.
    void holdHalfway() const
    {
        // Paused first, or the running animation would move on from the middle before the test
        // looks. It needs a slide already under way.
        animation()->pause();
        animation()->setCurrentTime(animation()->duration() / 2);
    }
    // Takes the slide to its end at once; the animation then finishes as it would by itself.
    void finishSlide() const
    {
        QPropertyAnimation *slide = animation();
        // A slide that runs backwards ends at time 0, not at its duration. Reaching the end stops
        // the animation and emits its finished signal, also after holdHalfway, so dots and
        // exposures are updated before this returns.
        slide->setCurrentTime(slide->direction() == QAbstractAnimation::Forward ? slide->duration() : 0);
    }
    // A paused slide counts as sliding too, so this stays true after holdHalfway.
    bool sliding() const { return animation()->state() != QAbstractAnimation::Stopped; }

    QWidget window;
    ImageCarouselWidget *carousel = nullptr;
};

bool near(const QColor &painted, const QColor &expected)
{
    // A small difference is allowed for the scaling and colour conversion, but alpha must be
    // exactly 255: a pixel only partly covered by the image does not pass.
    return qAbs(painted.red() - expected.red()) <= 3 && qAbs(painted.green() - expected.green()) <= 3
           && qAbs(painted.blue() - expected.blue()) <= 3 && painted.alpha() == 255;
}

// Gives the ids in the order they were reported and leaves out clicks, which carry another
// sub_category.
QList<int> exposures(const RecordingEventSink &events)
{
    QList<int> ids;
    for (const RecordingEventSink::Event &event : events.events()) {
        if (event.params.value(QStringLiteral("sub_category")) == QStringLiteral("explore"))
            ids << event.params.value(QStringLiteral("id")).toInt();
    }
    return ids;
}

} // namespace

// Each test builds a banner of its own, drives it with clicks, and uses holdHalfway to look at a
// slide or finishSlide to end it without waiting. The event recorder is made before the banner and
// so outlives it.
class TestCarousel : public QObject
{
    Q_OBJECT

private slots:
    void arrowsWrapAround_data();
    void arrowsWrapAround();
    void dotJumpSlidesTheShownImageOut();
    void dotOfCurrentImageDoesNothing();
    void arrowRestartsTimer();
    void timerAdvances();
    void timerWaitsWhileWindowAway_data();
    void timerWaitsWhileWindowAway();
    void exposureReportedOnce();
    void oneImage();
    void noImages();
    void pressDuringSlideActsOnTarget();
    void clearDuringDotSlide();
    void twoToOneImageFillsClip();
    void arrowsPlacedAndShownOnHover();
};

void TestCarousel::arrowsWrapAround_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<bool>("rightArrow");
    QTest::addColumn<int>("to");
    // Where the incoming image stands halfway, and where the outgoing one.
    QTest::addColumn<QPoint>("incomingAt");
    QTest::addColumn<QPoint>("outgoingAt");
    // Going left from 0 wraps to 2, and the new image enters from the left although its index is
    // higher. The direction follows the arrow, not the order of the indices.
    QTest::newRow("left arrow at 0") << 0 << false << 2 << kLeftHalf << kRightHalf;
    QTest::newRow("right arrow at 2") << 2 << true << 0 << kRightHalf << kLeftHalf;
}

void TestCarousel::arrowsWrapAround()
{
    QFETCH(int, from);
    QFETCH(bool, rightArrow);
    QFETCH(int, to);
    QFETCH(QPoint, incomingAt);
    QFETCH(QPoint, outgoingAt);
    RecordingEventSink events; // the exposures stay here
    Banner banner;
    banner.carousel->startCarousel();
    // Each slide is finished before the next click, so the banner rests on the starting image when
    // the tested arrow is pressed.
    for (int i = 0; i < from; ++i) {
        banner.right()->click();
        banner.finishSlide();
    }
    QCOMPARE(banner.checkedDots(), QList<int>{from});
    (rightArrow ? banner.right() : banner.left())->click();
    QVERIFY(banner.sliding());
    banner.holdHalfway();
    // Half of the 448 pixel width. A negative offset means that the pictures move left, which is
    // what the right arrow does.
    QCOMPARE(banner.carousel->offset(), rightArrow ? -224 : 224);
    const QImage halfway = banner.picture();
    QVERIFY(near(halfway.pixelColor(incomingAt), kColours.at(to)));
    QVERIFY(near(halfway.pixelColor(outgoingAt), kColours.at(from)));
    banner.finishSlide();
    QVERIFY(!banner.sliding());
    QCOMPARE(banner.checkedDots(), QList<int>{to});
    // Both halves show the new image: it fills the banner at rest and nothing of the old one is
    // left.
    const QImage after = banner.picture();
    QVERIFY(near(after.pixelColor(kLeftHalf), kColours.at(to)));
    QVERIFY(near(after.pixelColor(kRightHalf), kColours.at(to)));
}

void TestCarousel::dotJumpSlidesTheShownImageOut()
{
    RecordingEventSink events; // the exposures stay here
    Banner banner;
    banner.carousel->startCarousel();
    QCOMPARE(banner.dots().size(), 3);
    QCOMPARE(banner.checkedDots(), QList<int>{0});
    // The jump skips image 1. Halfway only images 0 and 2 may be seen, so sliding past the
    // neighbour in between would fail the colour checks below.
    banner.dots().at(2)->click();
    QVERIFY(banner.sliding());
    banner.holdHalfway();
    QCOMPARE(banner.carousel->offset(), -224);
    const QImage halfway = banner.picture();
    // The image on screen leaves to the left, the chosen one comes in from the right.
    QVERIFY(near(halfway.pixelColor(kLeftHalf), kColours.at(0)));
    QVERIFY(near(halfway.pixelColor(kRightHalf), kColours.at(2)));
    banner.finishSlide();
    QCOMPARE(banner.checkedDots(), QList<int>{2});
    QVERIFY(near(banner.picture().pixelColor(kLeftHalf), kColours.at(2)));
    // Back from 2 to 1 the chosen image comes in from the left.
    banner.dots().at(1)->click();
    banner.holdHalfway();
    QCOMPARE(banner.carousel->offset(), 224);
    QVERIFY(near(banner.picture().pixelColor(kLeftHalf), kColours.at(1)));
    banner.finishSlide();
    QCOMPARE(banner.checkedDots(), QList<int>{1});
}

void TestCarousel::dotOfCurrentImageDoesNothing()
{
    RecordingEventSink events; // the exposures stay here
    Banner banner;
    banner.carousel->startCarousel();
    // Stopped by hand, so that a restart caused by the click would show. A click on the dot
    // already checked must start neither a slide nor the timer.
    banner.timer()->stop();
    banner.dots().at(0)->click();
    QVERIFY(!banner.sliding());
    QVERIFY(!banner.timer()->isActive());
}

void TestCarousel::arrowRestartsTimer()
{
    RecordingEventSink events; // the exposures stay here
    Banner banner;
    banner.carousel->startCarousel();
    QVERIFY(banner.timer()->isActive());
    QCOMPARE(banner.timer()->interval(), 60000);
    for (KiteIconButton *arrow : {banner.left(), banner.right()}) {
        // The timer is stopped before each click; otherwise it would be active anyway and the
        // check would prove nothing.
        banner.timer()->stop();
        arrow->click();
        QVERIFY(banner.timer()->isActive());
        QCOMPARE(banner.timer()->interval(), 60000);
        banner.finishSlide();
    }
    banner.timer()->stop();
    // The left arrow went from 0 to 2 and the right one back to 0, so dot 2 is a real change here.
    // The dot of the current image would not restart the timer.
    banner.dots().at(2)->click();
    QVERIFY(banner.timer()->isActive());
}

void TestCarousel::timerAdvances()
{
    RecordingEventSink events; // the exposures stay here
    Banner banner;
    // Longer than a slide, which the next advance would otherwise cut short.
    banner.carousel->setAutoPlayInterval(600);
    banner.carousel->startCarousel();
    // Polled, because the dot changes only after an interval and a slide. The interval also leaves
    // time to see dot 1 before the timer moves on to image 2.
    QTRY_COMPARE(banner.checkedDots(), QList<int>{1});
}

void TestCarousel::timerWaitsWhileWindowAway_data()
{
    QTest::addColumn<bool>("minimise");
    QTest::newRow("minimised") << true;
    QTest::newRow("hidden") << false;
}

// Nothing slides while nobody can see it, and no image counts as shown then; back on screen,
// the banner goes on.
void TestCarousel::timerWaitsWhileWindowAway()
{
    QFETCH(bool, minimise);
    RecordingEventSink events;
    Banner banner;
    // The window must really be on screen first, or the test could not tell being taken away from
    // never having been shown.
    QVERIFY(QTest::qWaitForWindowExposed(&banner.window));
    // Longer than a slide, which the next advance would otherwise cut short.
    banner.carousel->setAutoPlayInterval(600);
    banner.carousel->startCarousel();
    if (minimise)
        banner.window.setWindowState(Qt::WindowMinimized);
    else
        banner.window.hide();
    // More than three intervals of 600 ms, so a timer that kept going would have changed the dot
    // and reported further images.
    QTest::qWait(2000);
    QCOMPARE(banner.checkedDots(), QList<int>{0});
    QCOMPARE(exposures(events), QList<int>{0});
    QVERIFY(!banner.sliding());

    if (minimise)
        banner.window.setWindowState(Qt::WindowNoState);
    else
        banner.window.show();
    // The banner goes on from image 0 without another startCarousel, and the time away is not made
    // up: the next image is 1.
    QTRY_COMPARE(banner.checkedDots(), QList<int>{1});
    QCOMPARE(exposures(events), QList<int>({0, 1}));
}

void TestCarousel::exposureReportedOnce()
{
    // Has to exist before the banner: image 0 is already reported while the banner is being built,
    // before startCarousel.
    RecordingEventSink events;
    Banner banner;
    QCOMPARE(exposures(events), QList<int>{0});
    QCOMPARE(events.last().params, (Params{{QStringLiteral("category"), QStringLiteral("banner")},
                                           {QStringLiteral("sub_category"), QStringLiteral("explore")},
                                           {QStringLiteral("id"), 0}}));
    banner.carousel->startCarousel();
    QCOMPARE(exposures(events), QList<int>{0});
    for (int i = 0; i < 4; ++i) {
        // The clicks lead to 1, 2, 0 and 1. Before each slide ends the number of reports is still
        // 1, 2, 3 and 3, as the last two clicks return to images that were reported before.
        banner.right()->click();
        // A slide reports only once it has finished.
        QCOMPARE(exposures(events).size(), qMin(i, 2) + 1);
        banner.finishSlide();
    }
    QCOMPARE(exposures(events), QList<int>({0, 1, 2}));

    events.clear();
    // Clearing also forgets which images were reported, so the same pictures added again count as
    // new ones.
    banner.carousel->clearImages();
    QVERIFY(events.events().isEmpty());
    for (int i = 0; i < 3; ++i)
        banner.carousel->addImage(plain(kColours.at(i)), linkOf(i));
    banner.carousel->startCarousel();
    QCOMPARE(exposures(events), QList<int>{0});
    // From 0 to 2 by the dot and then left to 1: the reports follow the order of showing, not that
    // of the indices.
    banner.dots().at(2)->click();
    banner.finishSlide();
    banner.left()->click();
    banner.finishSlide();
    QCOMPARE(exposures(events), QList<int>({0, 2, 1}));
}

void TestCarousel::oneImage()
{
    RecordingEventSink events;
    UrlRecorder opened;
    Banner banner(1);
    banner.carousel->startCarousel();
    QCOMPARE(banner.dots().size(), 1);
    QCOMPARE(banner.checkedDots(), QList<int>{0});
    // There is nothing to advance to, so the timer stays off even after startCarousel, and the
    // arrows start no slide.
    QVERIFY(!banner.timer()->isActive());
    banner.right()->click();
    banner.left()->click();
    QVERIFY(!banner.sliding());
    // Drops the exposure of image 0, so that the count below is about the click alone. The press
    // is enough to report and open; no release is sent.
    events.clear();
    QTest::mousePress(banner.carousel, Qt::LeftButton, Qt::NoModifier, QPoint(200, 100));
    QCOMPARE(events.events().size(), 1);
    QCOMPARE(events.last().name, QStringLiteral("home"));
    QCOMPARE(events.last().params, (Params{{QStringLiteral("category"), QStringLiteral("banner")},
                                           {QStringLiteral("sub_category"), QStringLiteral("click")},
                                           {QStringLiteral("id"), 0},
                                           {QStringLiteral("url"), linkOf(0)}}));
    QCOMPARE(opened.urls(), QList<QUrl>{QUrl(linkOf(0))});
}

void TestCarousel::noImages()
{
    RecordingEventSink events;
    UrlRecorder opened;
    Banner banner(0);
    banner.carousel->startCarousel();
    QVERIFY(banner.dots().isEmpty());
    QVERIFY(!banner.timer()->isActive());
    banner.right()->click();
    // The timer does not run without images, so its step is called directly to show that it copes
    // with an empty list.
    banner.carousel->autoPlay();
    QVERIFY(!banner.sliding());
    QTest::mousePress(banner.carousel, Qt::LeftButton, Qt::NoModifier, QPoint(200, 100));
    QVERIFY(events.events().isEmpty());
    QVERIFY(opened.urls().isEmpty());
    const QImage picture = banner.picture();
    // Samples every third pixel in both directions, which is enough to show that an empty banner
    // paints no placeholder, dot or arrow.
    for (int y = 0; y < picture.height(); y += 3) {
        for (int x = 0; x < picture.width(); x += 3)
            QCOMPARE(picture.pixelColor(x, y).alpha(), 0);
    }
}

void TestCarousel::pressDuringSlideActsOnTarget()
{
    RecordingEventSink events;
    UrlRecorder opened;
    Banner banner;
    banner.carousel->startCarousel();
    banner.right()->click();
    banner.holdHalfway();
    events.clear();
    // Halfway to the right the left half, x below 224, still shows image 0, and the press at x =
    // 200 lands on it. Image 1 is reported and opened all the same, because the slide's target
    // already is the current image.
    QTest::mousePress(banner.carousel, Qt::LeftButton, Qt::NoModifier, QPoint(200, 100));
    QCOMPARE(events.events().size(), 1);
    QCOMPARE(events.last().params.value(QStringLiteral("id")), QVariant(1));
    QCOMPARE(opened.urls(), QList<QUrl>{QUrl(linkOf(1))});
    // The pressed image counts as shown: its slide reports no exposure.
    banner.finishSlide();
    QCOMPARE(events.events().size(), 1);
}

void TestCarousel::clearDuringDotSlide()
{
    RecordingEventSink events; // the exposures stay here
    Banner banner;
    banner.carousel->startCarousel();
    banner.dots().at(2)->click();
    banner.holdHalfway();
    banner.carousel->clearImages();
    QVERIFY(!banner.sliding());
    QCOMPARE(banner.carousel->offset(), 0);
    // An end of slide arriving now reads no image and marks no dot.
    banner.carousel->onAnimationFinished();
    QVERIFY(banner.dots().isEmpty());
    QCOMPARE(banner.picture().pixelColor(kLeftHalf).alpha(), 0);

    // The new images start with the second colour, so a picture left over from before the clearing
    // would be seen as the wrong colour at index 0.
    banner.carousel->addImage(plain(kColours.at(1)), linkOf(1));
    banner.carousel->addImage(plain(kColours.at(2)), linkOf(2));
    banner.carousel->startCarousel();
    QCOMPARE(banner.checkedDots(), QList<int>{0});
    QVERIFY(near(banner.picture().pixelColor(kLeftHalf), kColours.at(1)));
    banner.right()->click();
    banner.finishSlide();
    QCOMPARE(banner.checkedDots(), QList<int>{1});
    QVERIFY(near(banner.picture().pixelColor(kLeftHalf), kColours.at(2)));
}

void TestCarousel::twoToOneImageFillsClip()
{
    RecordingEventSink events; // the exposures stay here
    Banner banner(1);
    banner.carousel->startCarousel();
    QCOMPARE(banner.carousel->size(), QSize(448, 232));
    // The 448 x 224 picture fills the width and is centred in the height of 232, which leaves (232
    // - 224) / 2 = 4 pixels above and below: it covers y 4 to 227.
    const QImage picture = banner.picture();
    const QColor colour = kColours.at(0);
    // Inside: the whole 448 x 224 band from y 4, away from the rounded corners.
    for (const QPoint &inside : {QPoint(224, 4), QPoint(224, 227), QPoint(0, 116), QPoint(447, 116),
                                 QPoint(6, 10), QPoint(441, 221)})
        QVERIFY2(near(picture.pixelColor(inside), colour), qPrintable(QStringLiteral("%1,%2").arg(inside.x()).arg(inside.y())));
    // Outside: the 4 pixel bands above and below, and the very corners of the clip.
    for (const QPoint &outside : {QPoint(224, 3), QPoint(224, 228), QPoint(0, 4), QPoint(447, 227)})
        QVERIFY2(picture.pixelColor(outside).alpha() < 128, qPrintable(QStringLiteral("%1,%2").arg(outside.x()).arg(outside.y())));
}

void TestCarousel::arrowsPlacedAndShownOnHover()
{
    RecordingEventSink events; // the exposures stay here
    Banner banner;
    banner.carousel->startCarousel();
    QVERIFY(QTest::qWaitForWindowExposed(&banner.window));
    // Both arrows keep 4 pixels to their side, 420 + 24 + 4 = 448, and are centred in the height,
    // (232 - 24) / 2 = 104.
    QCOMPARE(banner.left()->geometry(), QRect(4, 104, 24, 24));
    QCOMPARE(banner.right()->geometry(), QRect(420, 104, 24, 24));
    QVERIFY(banner.left()->isHidden());
    QVERIFY(banner.right()->isHidden());
    // Enter and leave are sent straight to the banner, so the result does not hang on the real
    // pointer crossing it.
    QEnterEvent enter(QPointF(100, 100), QPointF(100, 100), QPointF(100, 100));
    QCoreApplication::sendEvent(banner.carousel, &enter);
    QVERIFY(banner.left()->isVisible());
    QVERIFY(banner.right()->isVisible());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(banner.carousel, &leave);
    QVERIFY(banner.left()->isHidden());
    QVERIFY(banner.right()->isHidden());
}

QTEST_MAIN(TestCarousel)
#include "tst_carousel.moc"
