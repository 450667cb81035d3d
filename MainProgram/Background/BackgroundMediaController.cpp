/*
 * Shows a still picture or a video on the background surface and switches between the two.
 * SetVideoWidget has to supply a surface first; SetSource then sends a record to ApplyVideo or
 * ApplyImage. Decoder pictures arrive as signals and images come from a worker thread, so both
 * carry a generation number and late results are dropped. videoActive, playing and
 * awaitingFirstFrame describe the video, and VideoStateChanged passes the active and playing state
 * on. When a video fails, or pauses without a still, the fallback picture takes its place.
 */
#include "BackgroundMediaController.h"

#include "Background/BackgroundVideoSurface.h"
#include "FFmpegVideoDecoder.h"
#include "Report/HomeEventReports.h"
#include "log/NxSdkTraceLogManager.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QEvent>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace {

const QString kCategory = QStringLiteral("bg_media");

template <typename Step>
QString prefix(Step step, const QString &traceId)
{
    return NxSdkTraceLogManager::instance()->makeTraceLogPrefix(TraceLogEnum::LogModule::Background,
                                                                 step, traceId);
}

using BgStep = TraceLogEnum::BackgroundStep;

// Lets a report tell one video path from another without containing the path itself.
QString md5Hex(const QString &text)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

} // namespace

BackgroundMediaController::BackgroundMediaController(QObject *parent)
    : BackgroundMediaControl(parent), decoder(new FFmpegVideoDecoder(this))
{
}

BackgroundMediaController::~BackgroundMediaController()
{
    // The decoder is a child object, deleted later by QObject's destructor, so it still exists and
    // can be stopped here.
    StopVideo();
}

void BackgroundMediaController::SetVideoWidget(BackgroundVideoView *view)
{
    // The signal is named as a string and resolved at run time, so the text here must match the
    // connect below exactly; a mismatch gives a runtime warning, not a compile error.
    if (videoWidget)
        disconnect(videoWidget, SIGNAL(AvailableAreaChanged(QSize)), decoder, SLOT(SetTargetSize(QSize)));
    if (watchedWindow)
        watchedWindow->removeEventFilter(this);
    watchedWindow = nullptr;
    // A view of another class, or a null one, leaves both pointers null. The controller then has
    // no widget, and SetSource and ApplyImage return early.
    videoSurface = dynamic_cast<BackgroundVideoSurface *>(view);
    videoWidget = videoSurface ? videoSurface->widget() : nullptr;
    if (!videoWidget)
        return;
    // A window that was never shown is not held: only its hiding or minimising holds it.
    watchedWindow = videoWidget->window();
    // The filter goes on the window the widget belongs to now, so the widget should already be in
    // its final window when this is called.
    watchedWindow->installEventFilter(this);
    connect(videoWidget, SIGNAL(AvailableAreaChanged(QSize)), decoder, SLOT(SetTargetSize(QSize)),
            Qt::UniqueConnection);
    decoder->SetPlanesWanted(videoSurface->showsPlanes());
    // The signal reports later changes only, so the current size has to be handed over once here.
    decoder->SetTargetSize(videoSurface->availableRect().size());
}

// Holds the decoder while the window cannot be seen. This leaves playing and
// resumeAfterAutomaticPause alone, so it is independent of Pause and Resume. Events are only
// observed: the base class decides the return value.
bool BackgroundMediaController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == watchedWindow) {
        // A window system minimising the window sends it a spontaneous hide (and a show on
        // restoring); the tray hides it outright.
        switch (event->type()) {
        case QEvent::Hide:
            // Held without asking the window, because Qt still reports a window minimised by the
            // window system as visible.
            decoder->SetHeld(true);
            break;
        case QEvent::Show:
        case QEvent::WindowStateChange:
            // Showing is not enough to let go: a window that is shown but still minimised stays
            // held.
            decoder->SetHeld(watchedWindow->isMinimized() || !watchedWindow->isVisible());
            break;
        default:
            break;
        }
    }
    return BackgroundMediaControl::eventFilter(watched, event);
}

void BackgroundMediaController::SetFallbackProvider(FallbackProvider provider)
{
    fallbackProvider = std::move(provider);
}

void BackgroundMediaController::SetLanguage(const QString &lang)
{
    language = lang;
}

// Asks the provider anew each time, so a language set by SetLanguage counts from the next lookup
// on and does not redraw the current picture. Empty when there is no provider.
QString BackgroundMediaController::FallbackPath() const
{
    return fallbackProvider ? fallbackProvider(language) : QString();
}

void BackgroundMediaController::SetSource(const MainThumbnail &record, const QString &id)
{
    if (!videoWidget) {
        qWarning().noquote() << prefix(BgStep::SourceSelected, id) << "result=no_widget";
        return;
    }
    const bool isVideo = record.type.compare(QLatin1String("video"), Qt::CaseInsensitive) == 0;
    // The same video is left alone, so a repeated call does not start it over. This covers a
    // paused or finished video too, since videoActive stays true for both. It does not cover one
    // still waiting for its first picture.
    if (isVideo && videoActive && record.type == current.type && record.local == current.local
        && record.md5 == current.md5 && record.stillLocal == current.stillLocal
        && record.loop == current.loop) {
        qInfo().noquote() << prefix(BgStep::SourceSelected, id) << "result=same_video";
        return;
    }
    // Runs before the new record and trace id are stored, and hides the widget, which is why
    // show() follows below.
    StopVideo();
    traceId = id;
    current = record;
    qInfo().noquote() << prefix(BgStep::SourceSelected, traceId)
                      << "lang=" + NormalizeLanguage(language)
                      << "type=" + QString(isVideo ? "video" : "image")
                      << "fallback=" + QString(record.fallback ? "true" : "false")
                      << "sourceType=" + record.type << "local=" + record.local;
    videoWidget->show();
    if (isVideo) {
        const QString path = record.local;
        if (path.isEmpty() || !QFileInfo::exists(path)) {
            qWarning().noquote() << prefix(BgStep::VideoFailure, traceId)
                                 << "reason=missing fallback=bundled local=" + path;
            ApplyImage(FallbackPath(), QString());
            ReportVideoFailure(QStringLiteral("missing"));
        } else {
            ApplyVideo(path, record.loop);
        }
        return;
    }
    ApplyImage(record.local.isEmpty() ? FallbackPath() : record.local, QString());
    reportHomeEventWithParams(kCategory,
                              record.fallback ? QStringLiteral("fallback_image_load")
                                              : QStringLiteral("bg_image_load"),
                              {});
}

void BackgroundMediaController::ApplyVideo(const QString &path, bool loop)
{
    // One decoder serves all videos and this runs for every start. Without UniqueConnection, each
    // start would add another connection and the slots would run several times per signal.
    connect(decoder, &FFmpegVideoDecoder::FrameReady, this,
            &BackgroundMediaController::OnFrameReady, Qt::UniqueConnection);
    connect(decoder, &FFmpegVideoDecoder::PlanesReady, this,
            &BackgroundMediaController::OnPlanesReady, Qt::UniqueConnection);
    connect(decoder, &FFmpegVideoDecoder::ErrorOccurred, this,
            &BackgroundMediaController::OnDecodeError, Qt::UniqueConnection);
    connect(decoder, &FFmpegVideoDecoder::PlaybackFinished, this,
            &BackgroundMediaController::OnPlaybackFinished, Qt::UniqueConnection);
    videoActive = false;
    playing = false;
    playbackFinished = false;
    // Set before Open, since TakesPicture refuses pictures while neither this nor playing is true.
    // videoActive follows only with the first picture, so until then Pause and TogglePlayPause do
    // nothing.
    awaitingFirstFrame = true;
    emit VideoStateChanged(false, false);
    decoder->SetLoop(loop);
    decoder->Open(path);
    qInfo().noquote() << prefix(BgStep::VideoOpen, traceId)
                      << "generation=" + QString::number(decoder->CurrentGeneration())
                      << "loop=" + QString(loop ? "true" : "false") << "path=" + path;
    reportHomeEventWithParams(kCategory, QStringLiteral("bg_video_play"),
                              {{QStringLiteral("lang"), language},
                               {QStringLiteral("path_hash"), md5Hex(path)}});
}

// Accepts a picture only from the current generation and only while the video is starting or
// playing. After Pause both flags are false, so a frame still on its way cannot paint over the
// still picture.
bool BackgroundMediaController::TakesPicture(quint64 generation) const
{
    return generation == decoder->CurrentGeneration() && videoWidget && (awaitingFirstFrame || playing);
}

void BackgroundMediaController::OnFrameReady(QImage frame, quint64 generation)
{
    if (!TakesPicture(generation))
        return;
    videoSurface->onFrame(frame);
    PictureShown(frame.size(), generation);
}

void BackgroundMediaController::OnPlanesReady(VideoPlanes planes, quint64 generation)
{
    if (!TakesPicture(generation))
        return;
    videoSurface->onPlanes(planes);
    PictureShown(planes.size(), generation);
}

void BackgroundMediaController::PictureShown(QSize size, quint64 generation)
{
    // Only the first picture changes the state; later ones have already been drawn by the caller
    // and need nothing more.
    if (!awaitingFirstFrame)
        return;
    qInfo().noquote() << prefix(BgStep::VideoFirstFrame, traceId)
                      << "generation=" + QString::number(generation)
                      << QStringLiteral("size=%1x%2").arg(size.width()).arg(size.height());
    awaitingFirstFrame = false;
    videoActive = true;
    playing = true;
    emit VideoStateChanged(true, true);
}

void BackgroundMediaController::OnDecodeError(QString reason, quint64 generation)
{
    // An error from an earlier video must not stop the one that has replaced it.
    if (generation != decoder->CurrentGeneration()) {
        qInfo().noquote() << "[BackgroundMedia] ignore stale decode error:" << reason
                          << "generation" << generation;
        return;
    }
    qWarning().noquote() << prefix(BgStep::VideoFailure, traceId)
                         << "generation=" + QString::number(generation)
                         << "reason=" + NormalizeDecodeError(reason) << "rawReason=" + reason
                         << "fallback=bundled";
    // Stops the decoder as StopVideo does but leaves the widget visible, because the fallback
    // picture is about to be shown in it.
    decoder->Stop();
    videoActive = false;
    playing = false;
    awaitingFirstFrame = false;
    resumeAfterAutomaticPause = false;
    emit VideoStateChanged(false, false);
    ApplyImage(FallbackPath(), QString());
    ReportVideoFailure(reason);
}

void BackgroundMediaController::OnPlaybackFinished(quint64 generation)
{
    if (generation != decoder->CurrentGeneration() || !videoActive)
        return;
    playing = false;
    // videoActive stays true, so TogglePlayPause can start the video again, while Resume refuses a
    // finished one.
    playbackFinished = true;
    emit VideoStateChanged(true, false);
}

void BackgroundMediaController::Pause(const QString &reason)
{
    if (!videoActive)
        return;
    qInfo().noquote() << prefix(BgStep::Pause, traceId) << "reason=" + NormalizeReason(reason)
                      << "rawReason=" + reason
                      << "wasPlaying=" + QString(playing ? "true" : "false");
    // Has to be worked out before playing is cleared below. If the user pauses with "topbar" and
    // then minimises, playing is already false, so the flag stays false and restoring the window
    // does not start the video.
    resumeAfterAutomaticPause =
        (reason == QLatin1String("minimize") || reason == QLatin1String("suspend")) && playing;
    decoder->Pause();
    playing = false;
    emit VideoStateChanged(true, false);
    // ApplyImage returns false only when it has nothing to start with. A still that fails to load
    // is noticed later, in OnImageLoaded, which does its own retry.
    if (current.stillLocal.isEmpty() || !ApplyImage(current.stillLocal, QString()))
        ApplyImage(FallbackPath(), QString());
    reportHomeEventWithParams(kCategory, QStringLiteral("bg_video_pause"),
                              {{QStringLiteral("reason"), reason}});
}

void BackgroundMediaController::Resume(const QString &reason)
{
    // Undoes an automatic pause only. The flag is used up here, so a second call is skipped and
    // just logged.
    if (videoActive && !playbackFinished && resumeAfterAutomaticPause) {
        resumeAfterAutomaticPause = false;
        qInfo().noquote() << prefix(BgStep::Resume, traceId)
                          << "reason=" + NormalizeReason(reason) << "rawReason=" + reason;
        decoder->Resume();
        playing = true;
        emit VideoStateChanged(true, true);
        reportHomeEventWithParams(kCategory, QStringLiteral("bg_video_resume"),
                                  {{QStringLiteral("reason"), reason}});
        return;
    }
    qInfo().noquote() << "[BackgroundMedia] resume skipped reason=" + reason
                      << "videoActive=" + QString(videoActive ? "true" : "false")
                      << "playbackFinished=" + QString(playbackFinished ? "true" : "false")
                      << "resumeAfterAutomaticPause="
                             + QString(resumeAfterAutomaticPause ? "true" : "false");
}

void BackgroundMediaController::TogglePlayPause(const QString &reason)
{
    if (!videoActive)
        return;
    if (playing) {
        Pause(reason);
        return;
    }
    qInfo().noquote() << "[BackgroundMedia] play from start reason=" + reason;
    // A video paused or finished is opened again from the beginning, not continued. ApplyVideo
    // also clears playbackFinished.
    ApplyVideo(current.local, current.loop);
}

void BackgroundMediaController::StopVideo()
{
    decoder->Stop();
    videoActive = false;
    playing = false;
    awaitingFirstFrame = false;
    resumeAfterAutomaticPause = false;
    emit VideoStateChanged(false, false);
    if (videoWidget)
        videoWidget->hide();
}

// Gives the size in device pixels, so pictures stay sharp on scaled screens: an area of 800 by 480
// at a ratio of 1.5 gives 1200 by 720. An empty area gives an invalid size, which LoadScaledImage
// takes as "do not scale".
QSize BackgroundMediaController::ImageTargetSize() const
{
    const QSize area = videoSurface->availableRect().size();
    if (!area.isValid() || area.isEmpty())
        return {};
    const qreal ratio = videoWidget->devicePixelRatioF();
    if (ratio <= 1.0)
        return area;
    return QSize(int(std::round(area.width() * ratio)), int(std::round(area.height() * ratio)));
}

// True means that the picture was shown from the cache or that loading has begun, not that it
// succeeded. The path is taken by value because an empty one is replaced by the fallback.
bool BackgroundMediaController::ApplyImage(QString path, const QString &id)
{
    const QString trace = id.isEmpty() ? traceId : id;
    if (!videoWidget)
        return false;
    if (path.isEmpty()) {
        path = FallbackPath();
        qWarning().noquote() << "[BackgroundMedia] applyImage empty path, use fallback:" << path;
        if (path.isEmpty()) {
            qWarning().noquote() << prefix(BgStep::ImageResult, trace) << "result=no_image_path";
            return false;
        }
    }
    // Raised before the cache is checked, so a cache hit also makes a load still running stale.
    const quint64 generation = ++imageGeneration;
    const QSize target = ImageTargetSize();
    // The cache holds one picture, keyed by path and target size, so a resized area leads to a new
    // load.
    if (path == lastImagePath && target == lastImageSize && !lastImage.isNull()) {
        videoSurface->onFrame(lastImage);
        qInfo().noquote() << prefix(BgStep::ImageResult, trace)
                          << "result=cache_hit generation=" + QString::number(generation)
                          << QStringLiteral("size=%1x%2").arg(lastImage.width()).arg(lastImage.height());
        return true;
    }
    auto *watcher = new QFutureWatcher<QImage>(this);
    // Connected before setFuture so that a very quick load cannot finish unnoticed. With this
    // object as context, the lambda is not called once the controller is gone.
    connect(watcher, &QFutureWatcher<QImage>::finished, this,
            [this, watcher, generation, path, target, trace] {
                const QImage image = watcher->result();
                watcher->deleteLater();
                OnImageLoaded(image, generation, path, target, trace);
            });
    // The worker function is static and gets only copies of its arguments, so it touches no member
    // from the other thread.
    watcher->setFuture(QtConcurrent::run(&BackgroundMediaController::LoadScaledImage, path, target));
    return true;
}

void BackgroundMediaController::OnImageLoaded(QImage image, quint64 generation, const QString &path,
                                              QSize target, const QString &trace)
{
    if (generation != imageGeneration || !videoWidget) {
        qInfo().noquote() << prefix(BgStep::ImageResult, trace)
                          << "result=stale_or_no_widget generation=" + QString::number(generation);
        return;
    }
    if (image.isNull()) {
        const QString fallback = FallbackPath();
        // Only a failed still is retried, and only with a different path. If the fallback fails as
        // well, its path is not the still's and the chain ends, so there is no endless loop.
        const bool retry = path == current.stillLocal && !fallback.isEmpty() && fallback != path;
        qWarning().noquote() << prefix(BgStep::ImageResult, trace)
                             << "result=load_failed generation=" + QString::number(generation)
                             << "retryFallback=" + QString(retry ? "true" : "false")
                             << "path=" + path;
        if (retry)
            ApplyImage(fallback, trace);
        return;
    }
    // Stored only after a successful load, so a path that failed is read again next time.
    lastImagePath = path;
    lastImageSize = target;
    lastImage = image;
    videoSurface->onFrame(image);
    qInfo().noquote() << prefix(BgStep::ImageResult, trace)
                      << "result=loaded generation=" + QString::number(generation)
                      << QStringLiteral("size=%1x%2").arg(image.width()).arg(image.height());
}

QImage BackgroundMediaController::LoadScaledImage(const QString &path, QSize target)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const bool targetUsable = target.isValid() && !target.isEmpty();
    const QSize reported = reader.size();
    // When the size can be read from the header, the reader is asked to scale while decoding,
    // which spares a full-size copy for some formats. If not, the step after reading does all the
    // scaling.
    if (reported.isValid() && !reported.isEmpty() && targetUsable) {
        // Floating point keeps the fraction for rounding: 1000 by 667 fitted into 800 by 480 gives
        // 719.6, so 720 by 480, where integers would cut it to 719.
        const QSizeF scaled = QSizeF(reported).scaled(QSizeF(target), Qt::KeepAspectRatio);
        const QSize wanted(qRound(scaled.width()), qRound(scaled.height()));
        if (wanted.isValid() && !wanted.isEmpty())
            reader.setScaledSize(wanted);
    }
    const QImage image = reader.read();
    if (image.isNull() || !targetUsable || image.size().isEmpty())
        return image;
    // Needed for rotated pictures, since the reader reports the size before the rotation. For a
    // target of 800 by 480, a 4000 by 3000 picture is decoded as 640 by 480, turned to 480 by 640,
    // and fitted here to 360 by 480. When the first step already fits, the picture is returned as
    // it is.
    const QSize fit = image.size().scaled(target, Qt::KeepAspectRatio);
    if (!fit.isValid() || fit.isEmpty() || fit == image.size())
        return image;
    return image.scaled(fit, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

// Uses the same event name as a successful start; the reason parameter tells them apart. Callers
// pass the raw reason, as it is normalised here.
void BackgroundMediaController::ReportVideoFailure(const QString &reason)
{
    reportHomeEventWithParams(kCategory, QStringLiteral("bg_video_play"),
                              {{QStringLiteral("lang"), language},
                               {QStringLiteral("reason"), NormalizeDecodeError(reason)}});
}

QString BackgroundMediaController::NormalizeReason(const QString &reason)
{
    // Limits the logged reason to a fixed set of words; the raw text is logged beside it. The
    // match is exact, including case.
    static const QStringList known = {"minimize", "suspend", "resume", "topbar", "restore"};
    return known.contains(reason) ? reason : QStringLiteral("other");
}

QString BackgroundMediaController::NormalizeLanguage(const QString &lang)
{
    static const QStringList known = {"zh_CN", "zh_TW", "en_US", "ja_JP", "ko_KR",
                                      "th_TH", "fr_FR", "de_DE", "es_LA", "ru_RU"};
    return known.contains(lang) ? lang : QStringLiteral("other");
}

// Reduces raw reasons to four values: find_stream_info_failed becomes open_fail, for example, and
// an unknown reason becomes decode_error. Apply it once only, because open_fail is not an accepted
// input and would itself turn into decode_error.
QString BackgroundMediaController::NormalizeDecodeError(const QString &reason)
{
    if (reason == QLatin1String("missing"))
        return reason;
    if (reason == QLatin1String("open_failed") || reason == QLatin1String("find_stream_info_failed"))
        return QStringLiteral("open_fail");
    if (reason == QLatin1String("no_video_stream") || reason == QLatin1String("decoder_open_failed"))
        return QStringLiteral("unsupported");
    return QStringLiteral("decode_error");
}
