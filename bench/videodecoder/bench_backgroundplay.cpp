// The home page's background video played into a shown window of the home page's size, three
// ways, in alternating rounds; for each the CPU of this process's own threads (decoder and GUI
// thread) and, apart, of the software rasteriser's threads ("llvmpipe-*"), in percent of one
// core, from /proc:
//   opengl_planes  the OpenGL widget given the decoder's YUV planes, converted in its shader
//   opengl_frames  the OpenGL widget given frames the decoder converted to ARGB32 (the peer: how
//                  the OpenGL widget was fed before)
//   raster_frames  the raster widget given converted frames (what a display whose OpenGL is a
//                  software rasteriser gets)
// Then the medians and the paired ratios to the peer's round before, the goal beside.
//
//   bench_backgroundplay [rounds (5)] [seconds a round (8)] [one way's name only, for profiling]
// Needs an X server: xvfb-run -a -s "-screen 0 1600x1000x24" with QT_QPA_PLATFORM=xcb. Without
// graphics hardware OpenGL is Mesa's rasteriser, whose threads do the drawing the GPU would.
#include "BenchMedian.h"
#include "Background/BackgroundVideoWidget.h"
#include "Background/FFmpegVideoDecoder.h"
#include "Background/RasterVideoWidget.h"
#include "VideoClipMaker.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

using bench::median;

namespace {

// The demo world's clip, made as the world makes it.
constexpr char kDemoSource[] = "gradients=s=1280x720:r=30:d=5:speed=0.03:seed=9:n=3:"
                               "c0=0x1b2a49:c1=0x4a6fa5:c2=0xc9a66b";
const QSize kArea(1280, 720);
constexpr int kSettleMs = 2000;

// The OpenGL widget as it was fed before it took planes.
class FramesOpenGLWidget : public BackgroundVideoWidget
{
public:
    using BackgroundVideoWidget::BackgroundVideoWidget;
    bool showsPlanes() const override { return false; }
};

enum Way { OpenGLPlanes, OpenGLFrames, RasterFrames, WayCount };
const char *const kWayNames[WayCount] = {"opengl_planes", "opengl_frames", "raster_frames"};

struct Usage
{
    double own = 0.0;
    double raster = 0.0;
};

// Nanoseconds on a CPU so far, by thread: own threads and the rasteriser's apart.
Usage threadTimes()
{
    Usage found;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        QFile schedstat(tasks.filePath(tid + QStringLiteral("/schedstat")));
        if (!comm.open(QIODevice::ReadOnly) || !schedstat.open(QIODevice::ReadOnly))
            continue;
        const double ns = schedstat.readAll().split(' ').value(0).toDouble();
        (comm.readAll().startsWith("llvmpipe") ? found.raster : found.own) += ns;
    }
    return found;
}

void runEventLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

BackgroundVideoSurface *makeSurface(Way way, QWidget *window)
{
    switch (way) {
    case OpenGLPlanes:
        return new BackgroundVideoWidget(window);
    case OpenGLFrames:
        return new FramesOpenGLWidget(window);
    default:
        return new RasterVideoWidget(window);
    }
}

// One round: the clip playing into a shown window, measured after it settled.
Usage playRound(Way way, const QString &clip, int seconds)
{
    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.setAttribute(Qt::WA_TranslucentBackground);
    const QMargins widths = BackgroundVideoWidget::defaultShadow().shadow_widths_;
    window.setGeometry(QRect(QPoint(50, 50), kArea.grownBy(widths)));
    BackgroundVideoSurface *surface = makeSurface(way, &window);
    surface->widget()->setGeometry(window.rect());
    window.show();
    runEventLoopFor(500);

    FFmpegVideoDecoder decoder;
    decoder.SetPlanesWanted(surface->showsPlanes());
    decoder.SetTargetSize(surface->availableRect().size());
    QObject::connect(&decoder, &FFmpegVideoDecoder::FrameReady, &window,
                     [surface](const QImage &frame, quint64) { surface->onFrame(frame); });
    QObject::connect(&decoder, &FFmpegVideoDecoder::PlanesReady, &window,
                     [surface](const VideoPlanes &planes, quint64) { surface->onPlanes(planes); });
    decoder.Open(clip);
    runEventLoopFor(kSettleMs);
    const Usage before = threadTimes();
    runEventLoopFor(seconds * 1000);
    const Usage after = threadTimes();
    decoder.Stop();
    const double scale = 100.0 / (seconds * 1e9);
    return {(after.own - before.own) * scale, (after.raster - before.raster) * scale};
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const int seconds = argc > 2 ? std::max(1, atoi(argv[2])) : 8;
    const QByteArray only = argc > 3 ? QByteArray(argv[3]) : QByteArray();
    if (!BackgroundVideoWidget::openGLAvailable()) {
        std::fprintf(stderr, "no OpenGL on platform %s: run under xvfb-run with QT_QPA_PLATFORM=xcb\n",
                     qPrintable(QGuiApplication::platformName()));
        return 1;
    }
    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("main_video.mp4"));
    QString error;
    if (!VideoClipMaker::runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                    QString::fromLatin1(kDemoSource), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                                    QStringLiteral("-preset"), QStringLiteral("veryfast"), QStringLiteral("-crf"),
                                    QStringLiteral("30"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), clip},
                                   &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    std::printf("demo clip 1280x720 30 fps into a %dx%d area, %d rounds of %d s, renderer %s\n", kArea.width(),
                kArea.height(), rounds, seconds, BackgroundVideoWidget::softwareOpenGL() ? "software" : "hardware");

    std::map<int, std::vector<Usage>> results;
    for (int round = 0; round < rounds; ++round) {
        for (int way = 0; way < WayCount; ++way) {
            if (!only.isEmpty() && only != kWayNames[way])
                continue;
            results[way].push_back(playRound(Way(way), clip, seconds));
            std::printf("round %d %-14s own %6.2f %%  rasteriser %6.2f %%\n", round + 1, kWayNames[way],
                        results[way].back().own, results[way].back().raster);
            std::fflush(stdout);
        }
    }
    if (!only.isEmpty())
        return 0;
    std::printf("\n%-14s %10s %12s %12s %s\n", "way", "own %", "rasteriser %", "own ratio", "goal");
    for (int way = 0; way < WayCount; ++way) {
        std::vector<double> own, raster, ratios;
        for (int round = 0; round < rounds; ++round) {
            own.push_back(results[way][round].own);
            raster.push_back(results[way][round].raster);
            if (results[OpenGLFrames][round].own > 0)
                ratios.push_back(results[way][round].own / results[OpenGLFrames][round].own);
        }
        std::printf("%-14s %10.2f %12.2f %12.3f %s\n", kWayNames[way], median(own), median(raster), median(ratios),
                    way == OpenGLFrames ? "the peer" : "own <= 10 % of a core; rasteriser reported apart");
    }
    return 0;
}
