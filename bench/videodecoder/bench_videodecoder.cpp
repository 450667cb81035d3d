// Prints one "name value" line per figure, all measured in this run:
//   decode_scale_fps   the decoder's decode and conversion of a 1920x1080 H.264 clip to
//                      1280x720, unpaced (a clock that never sleeps), median of three runs
//   ffmpeg_fps         the same file through the ffmpeg tool with one decoding thread and the
//                      same scaler, median of three runs alternating with the above
//   ffmpeg_fps_auto    the same with ffmpeg's own thread choice, for reference
//   ratio              decode_scale_fps / ffmpeg_fps
//   paced_fps, dropped, jitter_p50_ms, jitter_p95_ms, cpu_percent
//                      10 s of paced playback through the real decoder into a receiver on the
//                      GUI thread (after its first second: arrival against the ideal schedule;
//                      process CPU time over wall time, one core = 100)
//   cpu_paused_percent the same CPU figure over 5 s of pause
#include "BenchMedian.h"
#include "Background/BackgroundVideoWidget.h"
#include "Background/FFmpegDecodeJob.h"
#include "Background/FFmpegDecodeRun.h"
#include "Background/FFmpegVideoDecoder.h"
#include "Background/VideoPacingClock.h"
#include "VideoClipMaker.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

using bench::median;

namespace {

constexpr int kClipWidth = 1920;
constexpr int kClipHeight = 1080;
constexpr int kClipFps = 30;
constexpr int kClipSeconds = 10;
constexpr int kRuns = 3;
constexpr int kPlaySeconds = 10;
constexpr int kPauseSeconds = 5;
const QSize kContentSize(1280, 720);

// Time that moves only when the run waits, by exactly the wait: no frame is ever late and none
// is slept for, so the run measures decoding and conversion alone.
class FlatOutClock final : public VideoPacingClock
{
public:
    void start() override { m_nowMs = 0.0; }
    double elapsedMs() const override { return m_nowMs; }
    void wait(QWaitCondition &, QMutex &, unsigned long ms) override
    {
        m_nowMs += static_cast<double>(ms);
    }

private:
    double m_nowMs = 0.0;
};

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1,
                                  static_cast<size_t>(std::ceil(fraction * values.size())) - 1);
    return values[index];
}

// Frames a second of the decoder's own run: open, decode, convert and copy every frame.
double decoderFps(const QString &clip)
{
    auto job = std::make_shared<FFmpegDecodeJob>();
    job->path = clip;
    job->loop.store(false);
    job->targetSize = kContentSize;
    FlatOutClock clock;
    FFmpegDecodeRun run(job, clock);
    QElapsedTimer timer;
    timer.start();
    run.DecodeLoop();
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    return seconds > 0.0 ? run.presentedFrames() / seconds : 0.0;
}

// Frames a second of the ffmpeg tool doing the same work; 0 when it fails.
double ffmpegFps(const QString &clip, bool singleThread)
{
    QStringList arguments{QStringLiteral("-hide_banner"), QStringLiteral("-nostdin")};
    if (singleThread)
        arguments << QStringLiteral("-threads") << QStringLiteral("1");
    arguments << QStringLiteral("-i") << clip << QStringLiteral("-vf")
              << QStringLiteral("scale=1280:720:flags=bilinear") << QStringLiteral("-pix_fmt")
              << QStringLiteral("bgra") << QStringLiteral("-f") << QStringLiteral("null")
              << QStringLiteral("-");
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer timer;
    timer.start();
    process.start(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")), arguments);
    if (!process.waitForFinished(600000) || process.exitCode() != 0)
        return 0.0;
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    const QString output = QString::fromUtf8(process.readAll());
    int frames = 0;
    static const QRegularExpression framePattern(QStringLiteral("frame=\\s*(\\d+)"));
    for (auto it = framePattern.globalMatch(output); it.hasNext();)
        frames = it.next().captured(1).toInt();
    return seconds > 0.0 ? frames / seconds : 0.0;
}

struct PacedFigures
{
    double fps = 0.0;
    int dropped = 0;
    double jitterP50Ms = 0.0;
    double jitterP95Ms = 0.0;
    double cpuPercent = 0.0;
    double cpuPausedPercent = 0.0;
};

void runEventLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

PacedFigures pacedPlayback(const QString &clip)
{
    FFmpegVideoDecoder decoder;
    std::vector<qint64> arrivalsNs;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&decoder, &FFmpegVideoDecoder::FrameReady, &decoder,
                     [&](const QImage &, quint64 generation) {
                         if (generation == decoder.CurrentGeneration())
                             arrivalsNs.push_back(clock.nsecsElapsed());
                     });
    decoder.SetTargetSize(kContentSize);

    const qint64 wallStart = clock.nsecsElapsed();
    const double cpuStart = processCpuSeconds();
    decoder.Open(clip);
    runEventLoopFor(kPlaySeconds * 1000);
    const double playWall = static_cast<double>(clock.nsecsElapsed() - wallStart) / 1e9;
    const double playCpu = processCpuSeconds() - cpuStart;
    const std::vector<qint64> played = arrivalsNs;

    decoder.Pause();
    runEventLoopFor(200); // the packet in hand
    const qint64 pauseStart = clock.nsecsElapsed();
    const double pauseCpuStart = processCpuSeconds();
    runEventLoopFor(kPauseSeconds * 1000);
    const double pauseWall = static_cast<double>(clock.nsecsElapsed() - pauseStart) / 1e9;
    const double pauseCpu = processCpuSeconds() - pauseCpuStart;
    decoder.Stop();

    PacedFigures figures;
    figures.cpuPercent = 100.0 * playCpu / playWall;
    figures.cpuPausedPercent = 100.0 * pauseCpu / pauseWall;
    if (played.size() < 2)
        return figures;

    // The first second holds the start of decoding, whose first frames are due at once; the
    // steady part after it is measured. Each arrival belongs to the nearest slot of the ideal
    // schedule (one interval apart), which is centred on the arrivals' median offset, so jitter
    // is the distance from the slot and a slot without an arrival is a dropped frame.
    const double intervalNs = 1e9 / kClipFps;
    std::vector<qint64> steady;
    for (qint64 arrival : played) {
        if (arrival >= played.front() + 1000000000LL)
            steady.push_back(arrival);
    }
    if (steady.size() < 2)
        return figures;
    std::vector<double> offsetsNs;
    std::vector<long> slotIndex;
    for (qint64 arrival : steady) {
        const double sinceFirst = static_cast<double>(arrival - steady.front());
        slotIndex.push_back(std::lround(sinceFirst / intervalNs));
        offsetsNs.push_back(sinceFirst - slotIndex.back() * intervalNs);
    }
    const double centreNs = median(offsetsNs);
    const double spanNs = static_cast<double>(steady.back() - steady.front());
    figures.fps = (steady.size() - 1) / (spanNs / 1e9);
    figures.dropped = static_cast<int>(slotIndex.back() + 1 - static_cast<long>(steady.size()));
    std::vector<double> jitterMs;
    for (double offset : offsetsNs)
        jitterMs.push_back(std::fabs(offset - centreNs) / 1e6);
    figures.jitterP50Ms = percentile(jitterMs, 0.50);
    figures.jitterP95Ms = percentile(jitterMs, 0.95);
    return figures;
}

// The GUI thread's cost of one background frame: handing it to the widget and the window's
// repaint that follows (paintGL, and with the forced resize the framebuffer's recreation), from
// onFrame until the widget's frame has been swapped.
double guiMsPerFrame(bool forcedResize)
{
    BackgroundVideoWidget::setForcedResizeEnabled(forcedResize);
    const QMargins widths = BackgroundVideoWidget::defaultShadow().shadow_widths_;
    QWidget window;
    window.resize(kContentSize.grownBy(widths));
    auto *widget = new BackgroundVideoWidget(&window);
    widget->setGeometry(window.rect());
    window.show();
    QElapsedTimer guard;
    guard.start();
    while (!window.isVisible() || guard.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    std::vector<QImage> frames;
    for (int i = 0; i < 8; ++i) {
        QImage frame(kContentSize, QImage::Format_ARGB32);
        frame.fill(QColor::fromHsv(i * 45, 200, 200));
        QPainter(&frame).fillRect(QRect(i * 100, 0, 80, kContentSize.height()), Qt::white);
        frames.push_back(frame);
    }
    bool swapped = false;
    QObject::connect(widget, &QOpenGLWidget::frameSwapped, [&swapped] { swapped = true; });
    const auto showOne = [&](const QImage &frame) {
        swapped = false;
        widget->onFrame(frame);
        QElapsedTimer limit;
        limit.start();
        while (!swapped && limit.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    for (int i = 0; i < 10; ++i) // warm-up
        showOne(frames[i % frames.size()]);
    constexpr int kFrames = 120;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kFrames; ++i)
        showOne(frames[i % frames.size()]);
    const double ms = timer.nsecsElapsed() / 1e6 / kFrames;
    BackgroundVideoWidget::setForcedResizeEnabled(true);
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (!VideoClipMaker::ffmpegAvailable()) {
        std::fprintf(stderr, "Debian's ffmpeg tool is needed (apt-get install ffmpeg)\n");
        return 1;
    }
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    QString error;
    const QString clip = VideoClipMaker(dir.path())
                             .h264TestPattern(QSize(kClipWidth, kClipHeight), kClipFps,
                                              kClipSeconds, &error);
    if (clip.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    std::printf("clip %dx%d %d fps %d s libx264 yuv420p mp4, converted to %dx%d\n", kClipWidth,
                kClipHeight, kClipFps, kClipSeconds, kContentSize.width(), kContentSize.height());

    std::vector<double> ours, single, automatic;
    for (int run = 0; run < kRuns; ++run) {
        ours.push_back(decoderFps(clip));
        single.push_back(ffmpegFps(clip, true));
        automatic.push_back(ffmpegFps(clip, false));
    }
    const double decodeScaleFps = median(ours);
    const double cliFps = median(single);
    std::printf("decode_scale_fps %.1f\n", decodeScaleFps);
    std::printf("ffmpeg_fps %.1f\n", cliFps);
    std::printf("ffmpeg_fps_auto %.1f\n", median(automatic));
    std::printf("ratio %.3f\n", cliFps > 0.0 ? decodeScaleFps / cliFps : 0.0);

    const PacedFigures paced = pacedPlayback(clip);
    std::printf("paced_fps %.2f\n", paced.fps);
    std::printf("dropped %d\n", paced.dropped);
    std::printf("jitter_p50_ms %.2f\n", paced.jitterP50Ms);
    std::printf("jitter_p95_ms %.2f\n", paced.jitterP95Ms);
    std::printf("cpu_percent %.1f\n", paced.cpuPercent);
    std::printf("cpu_paused_percent %.2f\n", paced.cpuPausedPercent);
    // Needs a display with OpenGL: xvfb-run with QT_QPA_PLATFORM=xcb and LIBGL_ALWAYS_SOFTWARE=1
    // measures Mesa's software renderer.
    if (BackgroundVideoWidget::openGLAvailable()) {
        std::printf("gui_size %dx%d platform %s renderer %s\n", kContentSize.width(),
                    kContentSize.height(), qPrintable(QGuiApplication::platformName()),
                    qEnvironmentVariableIsSet("LIBGL_ALWAYS_SOFTWARE") ? "software" : "default");
        std::printf("gui_ms_per_frame_forced %.2f\n", guiMsPerFrame(true));
        std::printf("gui_ms_per_frame_plain %.2f\n", guiMsPerFrame(false));
    } else {
        std::printf("gui_ms_per_frame skipped: no OpenGL on platform %s (run under xvfb-run with "
                    "QT_QPA_PLATFORM=xcb)\n",
                    qPrintable(QGuiApplication::platformName()));
    }
    std::printf("goal: paced_fps %d with dropped 0, jitter_p95_ms under 4, cpu_percent under 25, "
                "cpu_paused_percent about 0, ratio near 1\n",
                kClipFps);
    return 0;
}
