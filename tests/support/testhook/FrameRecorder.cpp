/*
 * An application-wide or per-object event filter spots a window's first opaque paint, and a zero
 * timer then records its identity and time. Events always pass on unchanged.
 */
#include "FrameRecorder.h"

#include <QEvent>
#include <QJsonObject>
#include <QTimer>

#include <time.h>

namespace {

qint64 monotonicNs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace

QJsonArray FrameRecorder::frames() const
{
    return m_frames;
}

bool FrameRecorder::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Paint || !watched->isWidgetType())
        return false;
    QWidget *window = static_cast<QWidget *>(watched)->window();
    // A paint while still translucent leaves the window unmarked, so a later opaque one counts.
    if (m_seen.contains(window) || window->windowOpacity() < 1.0)
        return false;
    m_seen.append(window);
    // A later window may reuse the address and would otherwise pass for one already seen.
    connect(window, &QObject::destroyed, this, [this, window] { m_seen.removeAll(window); });
    // The window may die before the timer fires; stamp then gets null and records nothing.
    QPointer<QWidget> guard(window);
    QTimer::singleShot(0, this, [this, guard] { stamp(guard); });
    return false;
}

void FrameRecorder::stamp(QPointer<QWidget> window)
{
    if (!window)
        return;
    m_frames.append(QJsonObject{{QStringLiteral("class"), QString::fromLatin1(window->metaObject()->className())},
                                {QStringLiteral("name"), window->objectName()},
                                {QStringLiteral("title"), window->windowTitle()},
                                {QStringLiteral("ns"), monotonicNs()}});
}
