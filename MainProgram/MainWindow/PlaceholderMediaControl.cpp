/*
 * Implements the media calls as no-ops that keep neither the view, the provider nor the source
 * they are handed. Nothing here emits VideoStateChanged, so a listener hears no initial state and
 * must start out with a sensible one of its own.
 */
#include "PlaceholderMediaControl.h"

PlaceholderMediaControl::PlaceholderMediaControl(QObject *parent) : BackgroundMediaControl(parent) {}

PlaceholderMediaControl::~PlaceholderMediaControl() = default;

void PlaceholderMediaControl::SetVideoWidget(BackgroundVideoView *view)
{
    Q_UNUSED(view);
}

void PlaceholderMediaControl::SetFallbackProvider(FallbackProvider provider)
{
    Q_UNUSED(provider);
}

void PlaceholderMediaControl::SetLanguage(const QString &lang)
{
    Q_UNUSED(lang);
}

void PlaceholderMediaControl::SetSource(const MainThumbnail &thumbnail, const QString &traceId)
{
    Q_UNUSED(thumbnail);
    Q_UNUSED(traceId);
}

void PlaceholderMediaControl::Pause(const QString &reason)
{
    Q_UNUSED(reason);
}

void PlaceholderMediaControl::Resume(const QString &reason)
{
    Q_UNUSED(reason);
}

void PlaceholderMediaControl::TogglePlayPause(const QString &reason)
{
    Q_UNUSED(reason);
}

void PlaceholderMediaControl::StopVideo() {}
