// The background video on a real X server: the frames the decoder makes for the window, and
// none while the window is hidden or minimised.
#include "Background/BackgroundMediaController.h"
#include "Background/BackgroundVideoWidget.h"
#include "Background/FFmpegVideoDecoder.h"
#include "Background/RasterVideoWidget.h"
#include "MessageLog.h"
#include "RecordingEventSink.h"
#include "SchedulePacingClock.h"
#include "VideoClipMaker.h"
#include "ContextSwitches.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

MainThumbnail videoRecord(const QString &path)
{
    MainThumbnail record;
    record.type = QStringLiteral("video");
    record.local = path;
    record.loop = true;
    return record;
}

// The two ways the background is painted: through OpenGL, or through the raster surface (where
// OpenGL is a software rasteriser).
enum class Surface { OpenGL, Raster };

BackgroundVideoSurface *makeSurface(Surface kind, QWidget *window)
{
    if (kind == Surface::Raster)
        return new RasterVideoWidget(window);
    return new BackgroundVideoWidget(window);
}

void addSurfaceRows(const char *situation)
{
    QTest::newRow(qPrintable(QStringLiteral("%1, OpenGL widget").arg(situation))) << Surface::OpenGL;
    QTest::newRow(qPrintable(QStringLiteral("%1, raster widget").arg(situation))) << Surface::Raster;
}

// The pictures the decoder hands on, whichever way: as converted frames (for the raster
// widget) or as their planes (for the OpenGL widget, which converts them while drawing).
struct PictureSpy
{
    explicit PictureSpy(FFmpegVideoDecoder *decoder)
        : frames(decoder, &FFmpegVideoDecoder::FrameReady), planes(decoder, &FFmpegVideoDecoder::PlanesReady)
    {
    }
    qsizetype size() const { return frames.size() + planes.size(); }
    QList<QSize> sizes() const
    {
        QList<QSize> found;
        for (const QList<QVariant> &frame : frames)
            found.append(frame.first().value<QImage>().size());
        for (const QList<QVariant> &picture : planes)
            found.append(picture.first().value<VideoPlanes>().size());
        return found;
    }

    QSignalSpy frames;
    QSignalSpy planes;
};

// A shown window whose background widget's content area (the widget less its 8-pixel shadow)
// is the given size, with the controller playing into it.
struct ShownRig
{
    ShownRig(QSize area, Surface kind)
        : widget(*makeSurface(kind, &window))
    {
        const QSize widgetSize = area + QSize(16, 16);
        window.resize(widgetSize);
        widget.widget()->setGeometry(QRect(QPoint(0, 0), widgetSize));
        window.show();
        controller.SetVideoWidget(&widget);
        controller.SetLanguage(QStringLiteral("en_US"));
        controller.videoDecoder()->SetPacingClockFactory([] { return std::make_unique<SchedulePacingClock>(); });
    }

    RecordingEventSink sink;
    MessageLog log;
    QWidget window;
    BackgroundVideoSurface &widget;
    BackgroundMediaController controller;
};

// The threads of this process with the given name and their context switches so far. The
// decoder's codec threads inherit its thread's name, so all of them are counted; a thread that
// sleeps without a timeout makes none.
struct ThreadWakeUps
{
    int threads = 0;
    qint64 switches = 0;
};

ThreadWakeUps wakeUpsOf(const QByteArray &name)
{
    ThreadWakeUps found;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name)
            continue;
        QFile status(tasks.filePath(tid + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        ++found.threads;
        found.switches += ContextSwitches::inStatus(status.readAll());
    }
    return found;
}

} // namespace

Q_DECLARE_METATYPE(Surface)

class tst_BackgroundMediaXcb : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        if (!BackgroundVideoWidget::openGLAvailable())
            QSKIP("no OpenGL on this display");
    }

    void fullHdClipArrivesAtTheAreaSize_data()
    {
        QTest::addColumn<Surface>("surface");
        addSurfaceRows("1080p clip");
    }

    // The frames are made at the window's size: a 1080p clip shown in a 1280x720 area arrives
    // as 1280x720 frames, so neither the GUI thread nor the painter scales them again. The
    // OpenGL widget gets them as their planes, unconverted; the raster widget converted.
    void fullHdClipArrivesAtTheAreaSize()
    {
        QFETCH(Surface, surface);
        QString error;
        const QString clip = VideoClipMaker(m_dir.path()).h264TestPattern(QSize(1920, 1080), 30, 1, &error);
        QVERIFY2(!clip.isEmpty(), qPrintable(error));
        ShownRig rig(QSize(1280, 720), surface);
        QVERIFY(QTest::qWaitForWindowExposed(&rig.window));
        QCOMPARE(rig.widget.availableRect().size(), QSize(1280, 720));
        PictureSpy pictures(rig.controller.videoDecoder());
        rig.controller.SetSource(videoRecord(clip), QStringLiteral("t1"));
        QTRY_VERIFY_WITH_TIMEOUT(pictures.size() >= 5, 30000);
        for (const QSize &size : pictures.sizes())
            QCOMPARE(size, QSize(1280, 720));
        QCOMPARE(pictures.planes.isEmpty(), surface == Surface::Raster);
        QCOMPARE(pictures.frames.isEmpty(), surface == Surface::OpenGL);
        QCOMPARE(rig.widget.currentFrame().size(), QSize(1280, 720));
    }

    void noFramesWhileTheWindowIsAway_data()
    {
        QTest::addColumn<bool>("minimise");
        QTest::addColumn<Surface>("surface");
        QTest::newRow("minimised, OpenGL widget") << true << Surface::OpenGL;
        QTest::newRow("minimised, raster widget") << true << Surface::Raster;
        QTest::newRow("hidden to the tray, OpenGL widget") << false << Surface::OpenGL;
        QTest::newRow("hidden to the tray, raster widget") << false << Surface::Raster;
    }

    // Minimised or hidden, the decoder makes no frame at all (the one it may have had in hand
    // aside); shown again, the frames come back.
    void noFramesWhileTheWindowIsAway()
    {
        QFETCH(bool, minimise);
        QFETCH(Surface, surface);
        QString error;
        const QString clip = VideoClipMaker(m_dir.path()).greyRamp(&error);
        QVERIFY2(!clip.isEmpty(), qPrintable(error));
        ShownRig rig(QSize(320, 180), surface);
        QVERIFY(QTest::qWaitForWindowExposed(&rig.window));
        PictureSpy frames(rig.controller.videoDecoder());
        rig.controller.SetSource(videoRecord(clip), QStringLiteral("t1"));
        QTRY_VERIFY_WITH_TIMEOUT(frames.size() >= 3, 30000);

        if (minimise)
            rig.window.showMinimized();
        else
            rig.window.hide();
        // Ten of the clip's frame intervals: a playing decoder would post ten frames.
        QTest::qWait(1000);
        const qsizetype away = frames.size();
        const ThreadWakeUps before = wakeUpsOf("VideoDecoder");
        QVERIFY(before.threads >= 1);
        QTest::qWait(1000);
        QCOMPARE(frames.size(), away);
        // Nor does its thread wake to look whether the window is back.
        QCOMPARE(wakeUpsOf("VideoDecoder").switches, before.switches);

        if (minimise)
            rig.window.showNormal();
        else
            rig.window.show();
        QTRY_VERIFY_WITH_TIMEOUT(frames.size() >= away + 3, 30000);
    }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(tst_BackgroundMediaXcb)
#include "tst_backgroundmedia_xcb.moc"
