#include "Background/BackgroundMediaController.h"
#include "Background/BackgroundVideoWidget.h"
#include "Background/RasterVideoWidget.h"
#include "Content/contentmodel.h"
#include "MainWindow/MainWindowViewFactory.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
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
};

QTEST_MAIN(tst_BackgroundVideoWidgetXcb)
#include "tst_backgroundvideowidget_xcb.moc"
