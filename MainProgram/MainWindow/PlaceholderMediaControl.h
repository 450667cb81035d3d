#pragma once

#include "BackgroundMediaControl.h"

// The background media logic until the real one is built: no video, so nothing to pause,
// resume or stop, and no state to announce.
class PlaceholderMediaControl : public BackgroundMediaControl
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PlaceholderMediaControl)

public:
    explicit PlaceholderMediaControl(QObject *parent = nullptr);
    ~PlaceholderMediaControl() override;

    void SetVideoWidget(BackgroundVideoView *view) override;
    void SetFallbackProvider(FallbackProvider provider) override;
    void SetLanguage(const QString &lang) override;
    void SetSource(const MainThumbnail &thumbnail, const QString &traceId) override;
    void Pause(const QString &reason) override;
    void Resume(const QString &reason) override;
    void TogglePlayPause(const QString &reason) override;
    void StopVideo() override;
};
