/*
 * Logs each call and plays nothing. The view and the fallback provider are also kept, since their
 * log lines carry no arguments; a test reads them back through the accessors and can call the
 * provider itself.
 */
#include "RecordingMediaControl.h"

#include "MainWindowCallLog.h"

RecordingMediaControl::RecordingMediaControl(MainWindowCallLog &log, QObject *parent)
    : BackgroundMediaControl(parent), m_log(log)
{
}

void RecordingMediaControl::SetVideoWidget(BackgroundVideoView *view)
{
    // A plain pointer, neither owned nor guarded, so it must not be used once the view is
    // destroyed.
    m_view = view;
    m_log.record(QStringLiteral("media.SetVideoWidget()"));
}

void RecordingMediaControl::SetFallbackProvider(FallbackProvider provider)
{
    m_provider = std::move(provider);
    m_log.record(QStringLiteral("media.SetFallbackProvider()"));
}

void RecordingMediaControl::SetLanguage(const QString &lang)
{
    m_log.record(QStringLiteral("media.SetLanguage(%1)").arg(lang));
}

void RecordingMediaControl::SetSource(const MainThumbnail &thumbnail, const QString &traceId)
{
    // Of the thumbnail just the local path is logged. Passing both strings to one arg() fills them
    // in a single pass, so a "%2" inside the path is left as it is.
    m_log.record(QStringLiteral("media.SetSource(%1,%2)").arg(thumbnail.local, traceId));
}

void RecordingMediaControl::Pause(const QString &reason)
{
    m_log.record(QStringLiteral("media.Pause(%1)").arg(reason));
}

void RecordingMediaControl::Resume(const QString &reason)
{
    m_log.record(QStringLiteral("media.Resume(%1)").arg(reason));
}

void RecordingMediaControl::TogglePlayPause(const QString &reason)
{
    m_log.record(QStringLiteral("media.TogglePlayPause(%1)").arg(reason));
}

void RecordingMediaControl::StopVideo()
{
    m_log.record(QStringLiteral("media.StopVideo()"));
}
