#include "Background/BackgroundMediaController.h"
#include "Background/BackgroundVideoWidget.h"
#include "Background/RasterVideoWidget.h"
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
