#pragma once

#include "Background/VideoPlanes.h"
#include "MainWindow/BackgroundMediaControl.h"

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <QSize>
#include <QString>

class BackgroundVideoSurface;
class FFmpegVideoDecoder;

// Decides what the main window shows behind its content: the content's background video,
// played through the decoder into the video widget, or a still image loaded off the GUI
// thread. Shows a still while the video is paused, after it failed or when there is only an
// image, tells the top bar through VideoStateChanged whether a video is active and playing,
// logs each decision and reports the "bg_media" events.
class BackgroundMediaController : public BackgroundMediaControl
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BackgroundMediaController)

public:
    explicit BackgroundMediaController(QObject *parent = nullptr);
    ~BackgroundMediaController() override;

    // Only a BackgroundVideoSurface shows frames; any other view counts as no widget.
    void SetVideoWidget(BackgroundVideoView *view) override;
    void SetFallbackProvider(FallbackProvider provider) override;
    void SetLanguage(const QString &language) override;
    void SetSource(const MainThumbnail &record, const QString &traceId) override;
    void Pause(const QString &reason) override;
    void Resume(const QString &reason) override;
    void TogglePlayPause(const QString &reason) override;
    void StopVideo() override;

    static QString NormalizeReason(const QString &reason);
    static QString NormalizeLanguage(const QString &language);
    static QString NormalizeDecodeError(const QString &reason);
    // Reads the image at path, decoded (and fitted) into target when that is valid.
    static QImage LoadScaledImage(const QString &path, QSize target);

    FFmpegVideoDecoder *videoDecoder() const { return decoder; }

protected:
    // Follows the video widget's window: hidden or minimised, the decoder is held.
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void OnFrameReady(QImage frame, quint64 generation);
    void OnPlanesReady(VideoPlanes planes, quint64 generation);
    void OnDecodeError(QString reason, quint64 generation);
    void OnPlaybackFinished(quint64 generation);

private:
    bool ApplyImage(QString path, const QString &id);
    void ApplyVideo(const QString &path, bool loop);
    // Whether a decoded picture of the generation is to be shown, and what its arrival means
    // for the state (the first frame of a video).
    bool TakesPicture(quint64 generation) const;
    void PictureShown(QSize size, quint64 generation);
    void OnImageLoaded(QImage image, quint64 generation, const QString &path, QSize target,
                       const QString &trace);
    void ReportVideoFailure(const QString &reason);
    QString FallbackPath() const;
    QSize ImageTargetSize() const;

    // The surface's widget, and the surface while that widget lives.
    QPointer<QWidget> videoWidget;
    BackgroundVideoSurface *videoSurface = nullptr;
    QPointer<QWidget> watchedWindow;
    FFmpegVideoDecoder *decoder = nullptr;
    MainThumbnail current;
    QString language;
    QString traceId;
    FallbackProvider fallbackProvider;
    quint64 imageGeneration = 0;
    QString lastImagePath;
    QSize lastImageSize;
    QImage lastImage;
    bool videoActive = false;
    bool playing = false;
    bool playbackFinished = false;
    bool awaitingFirstFrame = false;
    bool resumeAfterAutomaticPause = false;
};
