/*
 * Installs itself as the event sink when constructed and takes itself out when destroyed. In
 * between, both kinds of report go into one list, told apart by onExit. A mutex guards the list,
 * and readers get copies, so reports may arrive from other threads meanwhile.
 */
#include "RecordingEventSink.h"

#include <QMutexLocker>

RecordingEventSink::RecordingEventSink()
{
    EventReportSink::install(this);
}

RecordingEventSink::~RecordingEventSink()
{
    // Puts null in place, not the sink that was there before, so the lifetimes of two recorders
    // must not overlap.
    EventReportSink::install(nullptr);
}

void RecordingEventSink::track(const QString &eventName, const QHash<QString, QVariant> &params)
{
    QMutexLocker lock(&m_mutex);
    m_events.append({eventName, params, false});
}

void RecordingEventSink::trackOnExit(const QString &eventName, const QHash<QString, QVariant> &params)
{
    QMutexLocker lock(&m_mutex);
    m_events.append({eventName, params, true});
}

QList<RecordingEventSink::Event> RecordingEventSink::events() const
{
    QMutexLocker lock(&m_mutex);
    return m_events;
}

QList<RecordingEventSink::Event> RecordingEventSink::eventsOfCategory(const QString &category) const
{
    QList<Event> found;
    // events() locks and returns a copy; holding m_mutex here as well would deadlock, as a QMutex
    // is not recursive.
    for (const Event &event : events()) {
        if (event.params.value(QStringLiteral("category")).toString() == category)
            found.append(event);
    }
    return found;
}

RecordingEventSink::Event RecordingEventSink::last() const
{
    QMutexLocker lock(&m_mutex);
    return m_events.isEmpty() ? Event{} : m_events.last();
}

void RecordingEventSink::clear()
{
    QMutexLocker lock(&m_mutex);
    m_events.clear();
}
