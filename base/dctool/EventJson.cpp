/*
 * Turns queued event items into flat JSON objects and screens such objects for the fields they
 * must carry. Values are written in layers, common parameters first, then the program's hook, then
 * the item's own values, and a later layer replaces an earlier one under the same key. The hook
 * and the sequence counter are shared by the whole process, the first guarded by a mutex, the
 * second atomic. The filter is a separate step: building a batch does not run it.
 */
#include "dctool/EventJson.h"

#include "commontool/CommonSDKTools.h"
#include "platform/RegistryKey.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QJsonValue>
#include <QLocale>
#include <QMutex>
#include <QTimeZone>

#include <atomic>
#include <cmath>

namespace {

// Guards g_hook, because a std::function must not be copied in one thread while another assigns
// it.
QMutex g_hookMutex;
EventJson::AppendParamsHook g_hook;
std::atomic<qint64> g_sequence{1};

// The uninstall entry's "click_id", read once per process at the first event built.
QString clickId()
{
    // The static is initialised once even if threads race here, so a value written to the registry
    // later is not seen until the process restarts.
    static const QString value = CommonSDKTools::uninstallRegistry().value(QStringLiteral("click_id")).toString();
    return value;
}

bool hasText(const QJsonObject &object, const char *key)
{
    // A missing key yields an undefined value, which fails isString() just as a number does: a
    // "udid" of 42 does not count as text.
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() && !value.toString().trimmed().isEmpty();
}

} // namespace

void EventJson::setAppendParamsHook(AppendParamsHook hook)
{
    QMutexLocker lock(&g_hookMutex);
    g_hook = std::move(hook);
}

EventJson::AppendParamsHook EventJson::appendParamsHook()
{
    QMutexLocker lock(&g_hookMutex);
    // The copy is made before the lock is released. A caller may therefore still run the previous
    // hook shortly after another thread has replaced it, so whatever a hook captures must outlive
    // its replacement.
    return g_hook;
}

int EventJson::timeZoneHours(int offsetSeconds)
{
    // The floating-point divisor keeps the fraction: +5:45 is 20700 seconds, 5.75 hours, and gives
    // 6, where integer division would give 5.
    return int(std::round(offsetSeconds / 3600.0));
}

void EventJson::appendCommonParams(const QString &eventName, QJsonObject &object)
{
    const QString udid = CommonSDKTools::udid();
    // fetch_add returns the value before the increment, so the first event of a run gets "1" and
    // concurrent callers never share a number.
    const qint64 sequence = g_sequence.fetch_add(1);
    object.insert(QStringLiteral("appid"), QStringLiteral("wvc_isrrfvdv_ittt"));
    object.insert(QStringLiteral("real_appid"), QStringLiteral("gymh_wimd_cnzi"));
    object.insert(QStringLiteral("click_id"), clickId());
    object.insert(QStringLiteral("version"), QCoreApplication::applicationVersion());
    object.insert(QStringLiteral("appserver"), QStringLiteral("veldmark"));
    object.insert(QStringLiteral("user_platform"), QStringLiteral("official"));
    object.insert(QStringLiteral("sub_platform"), CommonSDKTools::SubPlatform());
    object.insert(QStringLiteral("track_id"), CommonSDKTools::TrackId());
    object.insert(QStringLiteral("time_zone"), timeZoneHours(QDateTime::currentDateTime().offsetFromUtc()));
    object.insert(QStringLiteral("ip"), CommonSDKTools::GetIps());
    object.insert(QStringLiteral("udid"), udid);
    object.insert(QStringLiteral("uid"), udid);
    object.insert(QStringLiteral("dcsession_id"), CommonSDKTools::dcsession_id());
    object.insert(QStringLiteral("dcseq_id"), QString::number(sequence));
    object.insert(QStringLiteral("install_key"), CommonSDKTools::installKey());
    object.insert(QStringLiteral("is_first_installkey"), CommonSDKTools::firstInstallKey());
    object.insert(QStringLiteral("device_cpuabi"), CommonSDKTools::cpuabi());
    object.insert(QStringLiteral("device_ram"), QString::number(CommonSDKTools::getTotalRamMB()));
    object.insert(QStringLiteral("device_ram_avail"), QString::number(CommonSDKTools::getAvailableRamMB()));
    object.insert(QStringLiteral("event_id"), eventName);
    object.insert(QStringLiteral("os_version"), CommonSDKTools::osVersion());
    object.insert(QStringLiteral("user_location"), CommonSDKTools::getRegionCode());
    object.insert(QStringLiteral("lang"), QLocale::system().name());
    object.insert(QStringLiteral("network_type"), CommonSDKTools::GetNetworkPriority());
    object.insert(QStringLiteral("device_pixel"), CommonSDKTools::sizeToString(CommonSDKTools::getScreenResolution()));
    object.insert(QStringLiteral("screen_size"), CommonSDKTools::getScreenDiagonalInches());
    object.insert(QStringLiteral("launch_id"), CommonSDKTools::launchId());
    object.insert(QStringLiteral("machine_guid"), CommonSDKTools::machineGuid());
    object.insert(QStringLiteral("mac_address"), CommonSDKTools::getMacAddress());
    object.insert(QStringLiteral("all_macs"), CommonSDKTools::GetAllMacAddresses());
    // An empty hook tests false and is skipped. Running after the inserts lets the hook overwrite
    // any common parameter, and with the mutex already released it may itself call
    // setAppendParamsHook.
    if (const AppendParamsHook hook = appendParamsHook())
        hook(eventName, object);
}

QList<QJsonObject> EventJson::eventItemsToJsonBatch(const QList<EventItem> &batch)
{
    QList<QJsonObject> objects;
    objects.reserve(batch.size());
    for (const EventItem &item : batch) {
        // Skipped before the common parameters are built, so a nameless item uses up no sequence
        // number; the result can be shorter than the batch.
        if (item.name.isEmpty())
            continue;
        QJsonObject object;
        appendCommonParams(item.name, object);
        // Inserted last, so an item's own "event_id" or "udid" replaces the common one, and a
        // blank value there makes the filter drop the event.
        for (auto it = item.params.cbegin(); it != item.params.cend(); ++it)
            object.insert(it.key(), QJsonValue::fromVariant(it.value()));
        objects.append(object);
    }
    return objects;
}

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
