#pragma once

#include "Report/EventReportSink.h"

#include <QList>
#include <QMutex>

// Takes the place of the event tracker while it lives and keeps every report handed to it.
class RecordingEventSink : public EventReportSink
{
public:
    struct Event
    {
        QString name;
        QHash<QString, QVariant> params;
        bool onExit = false;
    };

    RecordingEventSink();
    ~RecordingEventSink() override;
    RecordingEventSink(const RecordingEventSink &) = delete;
    RecordingEventSink &operator=(const RecordingEventSink &) = delete;

    void track(const QString &eventName, const QHash<QString, QVariant> &params) override;
    void trackOnExit(const QString &eventName, const QHash<QString, QVariant> &params) override;

    QList<Event> events() const;
    // The events whose "category" is category, in order.
    QList<Event> eventsOfCategory(const QString &category) const;
    // The last event; an empty one when nothing was reported.
    Event last() const;
    void clear();

private:
    mutable QMutex m_mutex;
    QList<Event> m_events;
};
