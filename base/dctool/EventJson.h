#pragma once

#include "groundkit_global.h"

#include "dctool/EventItem.h"

#include <QJsonObject>
#include <QList>

#include <functional>

// Event objects: one flat JSON object per event, with the common parameters of the
// installation, the machine and this run, then the program's hook, then the event's own values.
class GROUNDKIT_EXPORT EventJson
{
public:
    // What a program adds to every event (its device parameters, for example).
    using AppendParamsHook = std::function<void(const QString &eventName, QJsonObject &object)>;

    // "udid", "appid" and "event_id" each hold a string that is not blank.
    static bool hasRequiredEventFields(const QJsonObject &object);
    // Keeps the qualifying objects in order, logging one warning for each one dropped.
    static QList<QJsonObject> filterEventsWithRequiredFields(const QList<QJsonObject> &objects);
};
