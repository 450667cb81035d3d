#include "dctool/EventJson.h"

#include <QDebug>
#include <QJsonValue>

namespace {

bool hasText(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() && !value.toString().trimmed().isEmpty();
}

} // namespace

bool EventJson::hasRequiredEventFields(const QJsonObject &object)
{
    return hasText(object, "udid") && hasText(object, "appid") && hasText(object, "event_id");
}

QList<QJsonObject> EventJson::filterEventsWithRequiredFields(const QList<QJsonObject> &objects)
{
    QList<QJsonObject> kept;
    kept.reserve(objects.size());
    for (const QJsonObject &object : objects) {
        if (hasRequiredEventFields(object))
            kept.append(object);
        else
            qWarning() << "[DCTracker] discard event missing required fields (udid/appid/event_id):"
                       << object.value(QStringLiteral("event_id")).toString();
    }
    return kept;
}
