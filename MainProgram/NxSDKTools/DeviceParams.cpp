/*
 * Builds the device part of an uploaded event: it asks the GPU checker, the memory readers,
 * NxSDKTools and the current game and login sources for their answers and writes them as flat
 * fields into the JSON object it is handed. registerDcAppendParams gives the hook to the event
 * tracker manager, and from then on the work starts from there with an event name and that event's
 * object. The code here keeps no state of its own beyond two constant strings. The event name
 * matters for one field only, the detailed adapter list.
 */
#include "NxSDKTools/DeviceParams.h"

#include "GameStateSource.h"
#include "LoginStateSource.h"
#include "NxSDKTools/NxSDKTools.h"

#include "dctool/NxSDKEventTrackerManager.h"
#include "sys_info/GpuDriverChecker.h"
#include "sys_info/MemoryInfo.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

namespace {

const QString kAppLifecycle = QStringLiteral("app_lifecycle");
const QString kTrackId = QStringLiteral("track_id");

struct AdapterTexts
{
    QString vendors;
    QString renderers;
    QString versions;
};

// The three lists grow together, so the nth part of each text belongs to the same adapter. An
// adapter with an empty vendor still keeps its place: "" and "X" join to ";X". With no adapter all
// three texts are empty.
AdapterTexts adapterTexts()
{
    QStringList vendors;
    QStringList renderers;
    QStringList versions;
    const QList<GpuInfo> adapters = GpuDriverChecker::instance()->getAllGpus(false);
    for (const GpuInfo &adapter : adapters) {
        vendors.append(adapter.vendor);
        renderers.append(adapter.name);
        versions.append(adapter.driverVersion);
    }
    const QString separator = QStringLiteral(";");
    return {vendors.join(separator), renderers.join(separator), versions.join(separator)};
}

QString diskKind(bool onSsd)
{
    return onSsd ? QStringLiteral("ssd") : QStringLiteral("hdd");
}

} // namespace

void appendDeviceParams(const QString &eventName, QJsonObject &fields)
{
    // Both read once per process by the base library.
    fields.insert(QStringLiteral("device_ram_gen"), getDeviceRamGeneration());
    fields.insert(QStringLiteral("device_ram_frequency"), getDeviceRamFrequency());
    const AdapterTexts adapters = adapterTexts();
    fields.insert(QStringLiteral("gpu_vendor"), adapters.vendors);
    fields.insert(QStringLiteral("gpu_renderer"), adapters.renderers);
    fields.insert(QStringLiteral("gpu_version"), adapters.versions);
    fields.insert(QStringLiteral("harddisk"), diskKind(NxSDKTools::isLauncherDirOnSsd()));
    // Without a bound folder the disk check could only repeat an earlier answer or its initial
    // false, which would be sent as "hdd"; the field is left out instead.
    if (!GameStateSource::current()->veldmarkPath().isEmpty())
        fields.insert(QStringLiteral("game_harddisk"), diskKind(NxSDKTools::isGameInstallPathOnSsd(false)));
    fields.insert(QStringLiteral("device_board_uuid"), NxSDKTools::boardUuid());
    fields.insert(QStringLiteral("device_role"), NxSDKTools::deviceRoleText());
    const NxSDKTools::BiosInfo bios = NxSDKTools::cachedBiosInfo();
    fields.insert(QStringLiteral("bios_version"), QString::fromStdWString(bios.version));
    fields.insert(QStringLiteral("bios_date"), QString::fromStdWString(bios.releaseDate));
    fields.insert(QStringLiteral("bios_mode"), QString::fromStdWString(bios.mode));
    if (eventName == kAppLifecycle) {
        const QJsonArray list = GpuDriverChecker::instance()->getAllGpusInfoList(false);
        // The list goes in as compact JSON text, so the field is a string like the other adapter
        // fields and not a nested array.
        fields.insert(QStringLiteral("gpu_info_list"),
                      QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)));
    }
    // The channel's track id comes first; the login's fills the field only when it has none.
    if (fields.value(kTrackId).toString().isEmpty())
        fields.insert(kTrackId, LoginStateSource::current()->loginTrackId());
}

void registerDcAppendParams()
{
    NxSDKEventTrackerManager::instance().registerAppendParamsFunction(&appendDeviceParams);
}
