/*
 * Keeps each opening in a list; confirm() runs the newest one's callback and leaves it there, so a
 * second call runs it again.
 */
#include "RecordingLocateGameOpener.h"

void RecordingLocateGameOpener::openLocateGame(const QString &name, QWidget *parent, const QString &source,
                                               std::function<void()> onConfirmed)
{
    m_openings.append({name, parent, source, std::move(onConfirmed)});
}

bool RecordingLocateGameOpener::confirm()
{
    // An opening made without a callback also gives false.
    if (m_openings.isEmpty() || !m_openings.last().onConfirmed)
        return false;
    m_openings.last().onConfirmed();
    return true;
}
