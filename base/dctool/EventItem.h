#pragma once

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

// One tracked event: its name (sent as "event_id") and its named values, "client_time" among
// them. A plain value that travels in lists from the tracking call to the tracker thread.
struct EventItem
{
    QString name;
    QHash<QString, QVariant> params;
};

Q_DECLARE_METATYPE(EventItem)
Q_DECLARE_METATYPE(QList<EventItem>)
