#pragma once

#include "Content/contentmodel.h"

#include <QObject>
#include <QString>

#include <functional>

class BackgroundVideoView;

// What the main window uses of the background media logic: where it paints, which picture
// stands in when the content has none, what to show, and pausing and resuming the video for a
// reason ("minimize", "restore", "suspend", "resume", "topbar").
class BackgroundMediaControl : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BackgroundMediaControl)

public:
    // From a language code to the path of the built-in background picture.
    using FallbackProvider = std::function<QString(const QString &lang)>;

    explicit BackgroundMediaControl(QObject *parent = nullptr) : QObject(parent) {}
    ~BackgroundMediaControl() override = default;

    virtual void SetVideoWidget(BackgroundVideoView *view) = 0;
    virtual void SetFallbackProvider(FallbackProvider provider) = 0;
    virtual void SetLanguage(const QString &lang) = 0;
    // Applies the content template's main background (video or image).
    virtual void SetSource(const MainThumbnail &thumbnail, const QString &traceId) = 0;
    virtual void Pause(const QString &reason) = 0;
    virtual void Resume(const QString &reason) = 0;
    virtual void TogglePlayPause(const QString &reason) = 0;
    virtual void StopVideo() = 0;

signals:
    void VideoStateChanged(bool hasVideo, bool playing);
};
