#include "Background/BackgroundMediaController.h"
#include "Background/BackgroundVideoWidget.h"
#include "Background/FFmpegVideoDecoder.h"
#include "Background/RasterVideoWidget.h"
#include "SchedulePacingClock.h"
#include "VideoClipMaker.h"
#include "Content/contentmodel.h"
#include "MainWindow/MainWindowViewFactory.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

namespace {

// What the widget itself holds of its picture: the OpenGL widget's framebuffer, or the raster
// widget rendered.
QImage widgetPicture(BackgroundVideoSurface *surface)
{
    if (auto *gl = dynamic_cast<BackgroundVideoWidget *>(surface))
        return gl->grabFramebuffer();
    return surface->widget()->grab().toImage();
}

// Something lying over the background as the home page's panels do: a translucent tint over
// all of it and an opaque box with text. It counts its paints.
class OverlayPanel : public QWidget
{
public:
    using QWidget::QWidget;

    int paints = 0;
    QColor tint = QColor(255, 255, 255, 128);
    QString text = QStringLiteral("Veldmark \u542f\u52a8\u5668");
    static constexpr QRect box{10, 10, 120, 30};

protected:
    void paintEvent(QPaintEvent *) override
    {
        ++paints;
        QPainter painter(this);
        painter.fillRect(rect(), tint);
        painter.fillRect(box, Qt::black);
        painter.setPen(Qt::white);
        painter.drawText(box, Qt::AlignCenter, text);
    }
};

QImage screenShot()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

bool nearColour(QColor a, QColor b, int slack = 3)
{
    return qAbs(a.red() - b.red()) <= slack && qAbs(a.green() - b.green()) <= slack
        && qAbs(a.blue() - b.blue()) <= slack;
}

// The colour a premultiplied tint over an opaque colour comes to.
QColor over(QColor tint, QColor below)
{
    const double a = tint.alphaF();
    return QColor(qRound(tint.red() * a + below.red() * (1 - a)), qRound(tint.green() * a + below.green() * (1 - a)),
                  qRound(tint.blue() * a + below.blue() * (1 - a)));
}

QImage flatFrame(QColor colour)
{
    QImage frame(160, 120, QImage::Format_RGB32);
    frame.fill(colour);
    return frame;
}

// The first picture of the clip as the decoder hands it to a widget of the area's size: as
// its planes or converted.
QVariant firstPicture(const QString &clip, QSize area, bool asPlanes)
{
    FFmpegVideoDecoder decoder;
    decoder.SetPacingClockFactory([] { return std::make_unique<SchedulePacingClock>(); });
    decoder.SetLoop(false);
    decoder.SetPlanesWanted(asPlanes);
    decoder.SetTargetSize(area);
    QVariant first;
    QObject::connect(&decoder, &FFmpegVideoDecoder::FrameReady, [&first](const QImage &frame, quint64) {
        if (!first.isValid())
            first = QVariant::fromValue(frame);
    });
    QObject::connect(&decoder, &FFmpegVideoDecoder::PlanesReady, [&first](const VideoPlanes &planes, quint64) {
        if (!first.isValid())
            first = QVariant::fromValue(planes);
    });
    decoder.Open(clip);
    // Null where nothing came in time: the caller's checks say so.
    if (!QTest::qWaitFor([&first] { return first.isValid(); }, 30000))
        qWarning("no picture of %s within 30 s", qPrintable(clip));
    decoder.Stop();
    return first;
}

// How two pictures of the same size differ: the largest difference of a channel, and the
// pixels where some channel differs by more than the slack.
struct Difference
{
    int largest = 0;
    int pixelsOver = 0;
};

Difference differenceOf(const QImage &a, const QImage &b, int slack)
{
    Difference found;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            const int most = std::max({qAbs(qRed(p) - qRed(q)), qAbs(qGreen(p) - qGreen(q)), qAbs(qBlue(p) - qBlue(q))});
            found.largest = std::max(found.largest, most);
            if (most > slack)
                ++found.pixelsOver;
        }
    }
    return found;
}

} // namespace

// On a real X server with Mesa's software renderer. The framebuffer holding a frame is not
// enough: what counts is what the X screen shows, so these tests also read the screen itself.
class tst_BackgroundVideoWidgetXcb : public QObject
{
    Q_OBJECT

private slots:
    // Where Mesa is told to render in software (as on this test's display), the main window's
    // background is the raster widget and OpenGL is never started: the rasteriser's driver is
    // not even loaded. (First of the tests: the ones after it start OpenGL in this process.)
    void softwareOnlyDisplayStartsNoOpenGL()
    {
        QCOMPARE(qgetenv("LIBGL_ALWAYS_SOFTWARE"), QByteArray("1"));
        QWidget window;
        MainWindowViewFactory factory;
        BackgroundVideoView *view = factory.createVideoWidget(&window);
        QVERIFY(dynamic_cast<RasterVideoWidget *>(view));
        window.resize(320, 240);
        view->widget()->setGeometry(window.rect());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QFile maps(QStringLiteral("/proc/self/maps"));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        QVERIFY(!mapped.contains("swrast_dri"));
        QVERIFY(!mapped.contains("libLLVM"));
    }

    void frameReachesFramebuffer()
    {
        QWidget window;
        window.resize(320, 240);
        auto *widget = new BackgroundVideoWidget(&window);
        widget->setGeometry(window.rect());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QImage frame(64, 48, QImage::Format_RGB32);
        frame.fill(QColor(200, 40, 120));
        widget->onFrame(frame);
        QTRY_COMPARE(widget->grabFramebuffer().pixelColor(160, 120), QColor(200, 40, 120));
    }

    void rasterWidgetPaintsTheArea_data()
    {
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QColor>("shown");
        QTest::newRow("opaque frame") << QColor(20, 200, 60) << QColor(20, 200, 60);
        // Half transparent over the black area: half its colour.
        QTest::newRow("translucent frame") << QColor(200, 100, 0, 128) << QColor(100, 50, 0);
    }

    // The raster widget paints what the OpenGL widget paints: the frame letterboxed into the
    // rounded black area, the strips beside it black, a translucent frame blended over black.
    void rasterWidgetPaintsTheArea()
    {
        QFETCH(QColor, colour);
        QFETCH(QColor, shown);
        QWidget window(nullptr, Qt::FramelessWindowHint);
        window.resize(336, 216);
        auto *widget = new RasterVideoWidget(&window);
        widget->setGeometry(window.rect());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(widget->availableRect(), QRect(8, 8, 320, 200));
        QImage frame(160, 90, QImage::Format_ARGB32);
        frame.fill(colour);
        widget->onFrame(frame);
        const QImage picture = widget->grab().toImage();
        const auto near = [](QColor a, QColor b) {
            return qAbs(a.red() - b.red()) <= 2 && qAbs(a.green() - b.green()) <= 2 && qAbs(a.blue() - b.blue()) <= 2;
        };
        // 160x90 fitted into 320x200 is 320x180, ten rows of black above and below.
        QVERIFY2(near(picture.pixelColor(168, 108), shown), qPrintable(picture.pixelColor(168, 108).name()));
        QVERIFY2(near(picture.pixelColor(168, 20), shown), qPrintable(picture.pixelColor(168, 20).name()));
        QCOMPARE(picture.pixelColor(168, 13), QColor(Qt::black));
        QCOMPARE(picture.pixelColor(168, 203), QColor(Qt::black));
        QCOMPARE(widget->currentFrame().format(), QImage::Format_ARGB32);
    }

    void shownOnScreen_data()
    {
        QTest::addColumn<bool>("still");
        QTest::addColumn<bool>("raster");
        QTest::newRow("video frame, OpenGL widget") << false << false;
        QTest::newRow("still picture, OpenGL widget") << true << false;
        QTest::newRow("video frame, raster widget") << false << true;
        QTest::newRow("still picture, raster widget") << true << true;
    }

    // The same decoded picture, shown by the OpenGL widget from its planes (its shader converts
    // them) and by the raster widget from the decoder's converted frame: on the X screen the
    // two are the same but for rounding, over a test pattern of many colours and sharp edges,
    // the rounded corners and the shadow included.
    void planesShowAsTheConvertedFrame()
    {
        QTemporaryDir dir;
        QString error;
        const QSize area(320, 180);
        const QString clip = VideoClipMaker(dir.path()).h264TestPattern(area, 10, 1, &error);
        QVERIFY2(!clip.isEmpty(), qPrintable(error));
        const QVariant planes = firstPicture(clip, area, true);
        const QVariant frame = firstPicture(clip, area, false);
        QVERIFY(planes.canConvert<VideoPlanes>() && !planes.value<VideoPlanes>().isNull());
        QVERIFY(frame.canConvert<QImage>() && !frame.value<QImage>().isNull());
        QCOMPARE(planes.value<VideoPlanes>().size(), area);

        const QSize size = area + QSize(16, 16);
        QWidget glWindow(nullptr, Qt::FramelessWindowHint);
        glWindow.setGeometry(QRect(QPoint(20, 20), size));
        auto *gl = new BackgroundVideoWidget(&glWindow);
        gl->setGeometry(glWindow.rect());
        QWidget rasterWindow(nullptr, Qt::FramelessWindowHint);
        rasterWindow.setGeometry(QRect(QPoint(420, 20), size));
        auto *raster = new RasterVideoWidget(&rasterWindow);
        raster->setGeometry(rasterWindow.rect());
        glWindow.show();
        rasterWindow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&glWindow));
        QVERIFY(QTest::qWaitForWindowExposed(&rasterWindow));
        gl->onPlanes(planes.value<VideoPlanes>());
        raster->onFrame(frame.value<QImage>());

        const auto shown = [](const QWidget &window) {
            return screenShot().copy(QRect(window.mapToGlobal(QPoint(0, 0)), window.size()));
        };
        // The pattern's middle, where a picture painted black or not at all is plain.
        const QPoint middle(8 + area.width() / 2, 8 + area.height() / 4);
        QTRY_VERIFY(shown(rasterWindow).pixelColor(middle) != QColor(Qt::black));
        QTRY_VERIFY(shown(glWindow).pixelColor(middle) != QColor(Qt::black));
        const QImage viaPlanes = shown(glWindow);
        const QImage viaFrame = shown(rasterWindow);
        const Difference difference = differenceOf(viaPlanes, viaFrame, 3);
        // Rounding of the conversion's arithmetic only; the antialiased rims of the corners
        // may differ more, a few pixels of each.
        QVERIFY2(difference.pixelsOver <= 64,
                 qPrintable(QStringLiteral("%1 pixels differ by more than 3, up to %2")
                                .arg(difference.pixelsOver)
                                .arg(difference.largest)));
        QVERIFY2(difference.largest <= 96, qPrintable(QString::number(difference.largest)));
        QCOMPARE(gl->currentFrame().size(), area);
    }

    // A frameless top-level window, as the main window is, with the background filling it.
    void shownOnScreen()
    {
        QFETCH(bool, still);
        QFETCH(bool, raster);
        const QColor colour(200, 40, 120);
        QWidget window(nullptr, Qt::FramelessWindowHint);
        window.setGeometry(100, 100, 400, 300);
        BackgroundVideoSurface *widget = raster ? static_cast<BackgroundVideoSurface *>(new RasterVideoWidget(&window))
                                                : new BackgroundVideoWidget(&window);
        widget->widget()->setGeometry(window.rect());
        // Something else in the window repaints now and then, as the pages over the
        // background do.
        auto *label = new QWidget(&window);
        label->setGeometry(10, 10, 20, 20);
        label->setAutoFillBackground(true);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QTemporaryDir dir;
        BackgroundMediaController controller;
        if (still) {
            QImage picture(80, 60, QImage::Format_RGB32);
            picture.fill(colour);
            const QString path = dir.filePath(QStringLiteral("still.png"));
            QVERIFY(picture.save(path));
            controller.SetVideoWidget(widget);
            MainThumbnail record;
            record.local = path;
            controller.SetSource(record, QStringLiteral("t1"));
        } else {
            QImage frame(64, 48, QImage::Format_RGB32);
            frame.fill(colour);
            widget->onFrame(frame);
        }
        QTRY_COMPARE(widgetPicture(widget).pixelColor(200, 150), colour);
        for (int i = 0; i < 5; ++i) {
            label->update();
            QTest::qWait(20);
        }
        const QPoint centre = widget->widget()->mapToGlobal(widget->widget()->rect().center());
        const auto screenColour = [&] {
            const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            return shot.pixelColor(centre);
        };
        QTRY_COMPARE(screenColour(), colour);
        if (still)
            return;
        // The next frame of the video replaces it on the screen too.
        const QColor next(30, 160, 90);
        QImage frame(64, 48, QImage::Format_RGB32);
        frame.fill(next);
        widget->onFrame(frame);
        QTRY_COMPARE(screenColour(), next);
    }

    // Video frames under a still panel: each frame reaches the screen, seen through the panel's
    // tint, while the panel itself is not painted again and its text stays as it was; a change
    // of the panel shows at once and stays under the frames after it.
    void framesUnderAStillPanel()
    {
        QWidget window(nullptr, Qt::FramelessWindowHint);
        window.setGeometry(100, 100, 400, 300);
        auto *widget = new RasterVideoWidget(&window);
        widget->setGeometry(window.rect());
        auto *panel = new OverlayPanel(&window);
        panel->setGeometry(200, 150, 180, 130);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        const QPoint open = window.mapToGlobal(QPoint(100, 100));
        const QPoint tinted = panel->mapToGlobal(QPoint(150, 100));
        const QRect box = QRect(panel->mapToGlobal(OverlayPanel::box.topLeft()), OverlayPanel::box.size());
        const QList<QColor> colours = {QColor(200, 40, 120), QColor(30, 160, 90), QColor(20, 60, 220),
                                       QColor(240, 200, 10)};
        const auto shows = [&](QColor frame) {
            const QImage shot = screenShot();
            return shot.pixelColor(open) == frame && nearColour(shot.pixelColor(tinted), over(panel->tint, frame));
        };
        // What the screen shows at the two points, for the failure messages.
        const auto seen = [&] {
            const QImage shot = screenShot();
            return shot.pixelColor(open).name() + QLatin1Char(' ') + shot.pixelColor(tinted).name();
        };
        // The first frames, as the first of a video, may paint the window as a whole.
        for (const QColor &colour : {colours.constFirst(), colours.constLast()}) {
            widget->onFrame(flatFrame(colour));
            QTRY_VERIFY2(shows(colour), qPrintable(colour.name() + QLatin1String(" shown as ") + seen()));
        }
        const QImage boxBefore = screenShot().copy(box);
        QVERIFY(boxBefore.pixelColor(2, 2) == QColor(Qt::black));

        const int paintsBefore = panel->paints;
        for (int round = 0; round < 3; ++round) {
            for (const QColor &colour : colours) {
                widget->onFrame(flatFrame(colour));
                QTRY_VERIFY2(shows(colour), qPrintable(colour.name() + QLatin1String(" shown as ") + seen()));
            }
        }
        QCOMPARE(panel->paints, paintsBefore);
        QCOMPARE(screenShot().copy(box), boxBefore);

        // Only the text box is repainted: the rest of the panel stays as it was.
        panel->text = QStringLiteral("Updated \u66f4\u65b0");
        panel->update(OverlayPanel::box);
        QTRY_VERIFY(screenShot().copy(box) != boxBefore);
        const QImage boxChanged = screenShot().copy(box);
        QCOMPARE(boxChanged, panel->grab(OverlayPanel::box).toImage().convertToFormat(boxChanged.format()));
        for (const QColor &colour : colours) {
            widget->onFrame(flatFrame(colour));
            QTRY_VERIFY2(shows(colour), qPrintable(colour.name() + QLatin1String(" shown as ") + seen()));
        }
        QCOMPARE(screenShot().copy(box), boxChanged);

        // The whole panel changes.
        panel->tint = QColor(0, 0, 0, 160);
        panel->update();
        QTRY_VERIFY(shows(colours.constLast()));
        for (const QColor &colour : colours) {
            widget->onFrame(flatFrame(colour));
            QTRY_VERIFY2(shows(colour), qPrintable(colour.name() + QLatin1String(" shown as ") + seen()));
        }
        QCOMPARE(screenShot().copy(box), boxChanged);
    }
};

QTEST_MAIN(tst_BackgroundVideoWidgetXcb)
#include "tst_backgroundvideowidget_xcb.moc"
