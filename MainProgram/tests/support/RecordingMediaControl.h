#pragma once

#include "MainWindow/BackgroundMediaControl.h"

class MainWindowCallLog;

// A media controller that records the window's calls as "media.<call>(...)" and keeps the
// fallback provider it was given; the test emits VideoStateChanged.
class RecordingMediaControl : public BackgroundMediaControl
{
    Q_OBJECT

public:
    RecordingMediaControl(MainWindowCallLog &log, QObject *parent);

    void SetVideoWidget(BackgroundVideoView *view) override;
    void SetFallbackProvider(FallbackProvider provider) override;
    void SetLanguage(const QString &lang) override;
    void SetSource(const MainThumbnail &thumbnail, const QString &traceId) override;
    void Pause(const QString &reason) override;
    void Resume(const QString &reason) override;
    void TogglePlayPause(const QString &reason) override;
    void StopVideo() override;

    BackgroundVideoView *videoView() const { return m_view; }
    FallbackProvider fallbackProvider() const { return m_provider; }

private:
    MainWindowCallLog &m_log;
    BackgroundVideoView *m_view = nullptr;
    FallbackProvider m_provider;
};
