// The cost of one backdrop rebuild of a 1280 x 56 bottom-bar panel in a 1280 x 720 window with
// a 1920 x 1080 background picture, at device pixel ratio 1 and 2 and blur radius 2 and 20.
// Baseline, measured in the same run: one smooth QImage::scaled of the same crop (the panel's
// part of the background picture scaled to the panel's device size).
//
// One line per case, medians of 21 runs in milliseconds:
//   ratio=<r> radius=<n> rebuild_ms=.. blur_ms=.. baseline_ms=.. rebuild/baseline=.. blur/baseline=..
// rebuild is the whole rebuild (the background scaled to the window, the crop, the blur);
// blur is the blur of the device crop alone, whose cost should follow the pixel count and not
// the radius.
//
// Without arguments the program runs itself once per ratio (offscreen, QT_SCALE_FACTOR set).
#include "CommonWidget/backdropblurframe.h"

#include "KiteShadowFrame.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kRuns = 21;
const QSize kWindow(1280, 720);
const QSize kPicture(1920, 1080);
constexpr int kPanelHeight = 56;

class TimedPanel : public BackdropBlurFrame
{
public:
    using BackdropBlurFrame::BackdropBlurFrame;
    void rebuildNow() { rebuildBackdrop(); }
};

QImage picture()
{
    QImage image(kPicture, QImage::Format_ARGB32);
    QPainter painter(&image);
    QLinearGradient fill(0, 0, kPicture.width(), kPicture.height());
    fill.setColorAt(0, QColor(0x20, 0x30, 0x60));
    fill.setColorAt(1, QColor(0xD0, 0x70, 0x40));
    painter.fillRect(image.rect(), fill);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 200; ++i) {
        painter.setBrush(QColor::fromHsv((i * 37) % 360, 180, 240));
        painter.drawEllipse(QPoint((i * 97) % kPicture.width(), (i * 53) % kPicture.height()), 12,
                            12);
    }
    painter.end();
    return image;
}

double medianMs(const std::function<void()> &work)
{
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

int runCases()
{
    kite_components::KiteShadowFrame window(QStringLiteral("bench_window"));
    window.SetContentFixedSize(kWindow);
    kite_components::KiteFrame *content = window.GetShadowContentFrame();
    const QImage background = picture();
    content->SetBackgroundImage(background);
    auto *panel = new TimedPanel(content);
    panel->setGeometry(0, kWindow.height() - kPanelHeight, kWindow.width(), kPanelHeight);
    window.show();
    QCoreApplication::processEvents();

    const qreal ratio = panel->devicePixelRatioF();
    const QSize device(qRound(kWindow.width() * ratio), qRound(kPanelHeight * ratio));
    // The panel's part of the picture, in picture pixels.
    const double scale = double(kPicture.width()) / kWindow.width();
    const QRect pictureCrop(0, qRound((kWindow.height() - kPanelHeight) * scale), kPicture.width(),
                            qRound(kPanelHeight * scale));
    const QImage sourceCrop = background.copy(pictureCrop);
    const QImage deviceCrop = sourceCrop.scaled(device, Qt::IgnoreAspectRatio,
                                                Qt::SmoothTransformation);

    const double baseline = medianMs([&] {
        const QImage scaled = sourceCrop.scaled(device, Qt::IgnoreAspectRatio,
                                                Qt::SmoothTransformation);
        Q_UNUSED(scaled);
    });
    for (int radius : {2, 20}) {
        panel->setBlurRadius(radius);
        const int deviceRadius = std::max(1, qRound(radius * ratio));
        const double rebuild = medianMs([&] { panel->rebuildNow(); });
        const double blur = medianMs([&] {
            const QImage blurred = BackdropBlurFrame::blurImage(deviceCrop, deviceRadius);
            Q_UNUSED(blurred);
        });
        std::printf("ratio=%g radius=%d rebuild_ms=%.3f blur_ms=%.3f baseline_ms=%.3f "
                    "rebuild/baseline=%.2f blur/baseline=%.2f\n",
                    ratio, radius, rebuild, blur, baseline, rebuild / baseline, blur / baseline);
    }
    std::fflush(stdout);
    return panel->cachedBackdrop().isNull() ? 1 : 0;
}

int runEachRatio(const QString &program)
{
    int failures = 0;
    for (const char *factor : {"1", "2"}) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(factor));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(program, {QStringLiteral("--cases")});
        if (!child.waitForFinished(-1) || child.exitCode() != 0)
            ++failures;
    }
    return failures;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--cases") == 0) {
        QApplication app(argc, argv);
        return runCases();
    }
    QCoreApplication app(argc, argv);
    return runEachRatio(QCoreApplication::applicationFilePath());
}
