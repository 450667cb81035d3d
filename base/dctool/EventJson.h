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

    // The program's hook; copied out before each call, called without a lock held.
    static void setAppendParamsHook(AppendParamsHook hook);
    static AppendParamsHook appendParamsHook();

    // Writes the thirty common parameters into the object, then runs the hook.
    static void appendCommonParams(const QString &eventName, QJsonObject &object);
    // One object per item with a name: common parameters, hook, then the item's own values.
    static QList<QJsonObject> eventItemsToJsonBatch(const QList<EventItem> &batch);
    // UTC offset in hours, rounded half away from zero (+5:30 gives 6, -3:30 gives -4).
    static int timeZoneHours(int offsetSeconds);

    // "udid", "appid" and "event_id" each hold a string that is not blank.
    static bool hasRequiredEventFields(const QJsonObject &object);
    // Keeps the qualifying objects in order, logging one warning for each one dropped.
    static QList<QJsonObject> filterEventsWithRequiredFields(const QList<QJsonObject> &objects);
};
