/*
 * Builds a parameter hash for each installer event and passes it to submitEventReport under one
 * shared event name. The track functions start from categoryParams and add their own keys, those
 * with a single extra value through trackWithValue. appendInstallerEventParams works on the other
 * side: it fills a finished event object with identity and hardware values, taking the key, flag
 * and click id from InstallIdentity. fixInstallKey therefore has to run before the first event
 * object is filled, or the key goes out empty with flag 0.
 */
#include "InstallerEvents.h"

#include "InstallIdentity.h"
#include "NxSDKTools/NxSDKToolsSystem.h"
#include "Report/EventReportSink.h"
#include "sys_info/GpuDriverChecker.h"
#include "sys_info/MemoryInfo.h"

#include <QHash>

namespace {

const QString kEventName = QStringLiteral("installer");

using Params = QHash<QString, QVariant>;

Params categoryParams(const QString &category, const QString &subCategory)
{
    return {{QStringLiteral("category"), category}, {QStringLiteral("sub_category"), subCategory}};
}

// The GPU records' vendors, names and driver versions, each list joined by ";".
struct GpuTexts
{
    QStringList vendors;
    QStringList renderers;
    QStringList versions;
};

// One pass appends to all three lists, so the same index means the same GPU in each. An empty
// vendor or version is still appended; skipping it would shift the later entries against the other
// lists.
GpuTexts gpuTexts()
{
    GpuTexts texts;
    const QList<GpuInfo> gpus = GpuDriverChecker::instance()->getAllGpus(false);
    for (const GpuInfo &gpu : gpus) {
        texts.vendors << gpu.vendor;
        texts.renderers << gpu.name;
        texts.versions << gpu.driverVersion;
    }
    return texts;
}

// The panel and the action with one more text value.
void trackWithValue(const QString &category, const QString &subCategory, const QString &key, const QString &value)
{
    Params params = categoryParams(category, subCategory);
    // insert replaces an equal key, so passing "category" or "sub_category" as the key would
    // overwrite the value set just above.
    params.insert(key, value);
    submitEventReport(kEventName, params);
}

} // namespace

void trackInstallerEvent(const QString &category, const QString &subCategory)
{
    submitEventReport(kEventName, categoryParams(category, subCategory));
}

// Both values go through QVariant::toString, so a caller may pass a number or a text: 1 and "1"
// are reported alike. A variant that has no text form is reported as an empty text.
void trackLanguageSwitch(const QString &category, const QVariant &before, const QVariant &after)
{
    Params params = categoryParams(category, QStringLiteral("click_language"));
    params.insert(QStringLiteral("before"), before.toString());
    params.insert(QStringLiteral("after"), after.toString());
    submitEventReport(kEventName, params);
}

void trackInstallerEventWithVersion(const QString &category, const QString &subCategory,
                                    const QString &installedVersion)
{
    trackWithValue(category, subCategory, QStringLiteral("installed_version"), installedVersion);
}

void trackInstallStart(const QString &category, const QString &subCategory, const QString &installedVersion,
                       const QString &type, const QString &shortcut, const QString &autoStart)
{
    Params params = categoryParams(category, subCategory);
    params.insert(QStringLiteral("installed_version"), installedVersion);
    params.insert(QStringLiteral("type"), type);
    params.insert(QStringLiteral("shortcut"), shortcut);
    params.insert(QStringLiteral("auto_start"), autoStart);
    submitEventReport(kEventName, params);
}

void trackInstallerEventWithStatus(const QString &category, const QString &subCategory, const QString &status)
{
    trackWithValue(category, subCategory, QStringLiteral("status"), status);
}

// autoStart comes before shortcut here, while trackInstallStart takes shortcut first. All are
// QString, so the compiler does not notice swapped arguments.
void trackPathChoice(const QString &category, const QString &subCategory, const QString &type,
                     const QString &autoStart, const QString &shortcut)
{
    Params params = categoryParams(category, subCategory);
    params.insert(QStringLiteral("type"), type);
    params.insert(QStringLiteral("auto_start"), autoStart);
    params.insert(QStringLiteral("shortcut"), shortcut);
    submitEventReport(kEventName, params);
}

void trackServiceChoice(const QString &category, const QString &subCategory, const QString &type,
                        const QString &serviceStatus)
{
    Params params = categoryParams(category, subCategory);
    params.insert(QStringLiteral("type"), type);
    params.insert(QStringLiteral("service_status"), serviceStatus);
    submitEventReport(kEventName, params);
}

// Panel and action are fixed here, so callers give only the outcome. With an empty message the key
// is absent from the event rather than present with an empty value.
void trackInstallEnd(const QString &result, const QString &message)
{
    Params params = categoryParams(QStringLiteral("install_progress"), QStringLiteral("install_end"));
    params.insert(QStringLiteral("result"), result);
    if (!message.isEmpty())
        params.insert(QStringLiteral("message"), message);
    submitEventReport(kEventName, params);
}

void trackUninstallEventWithGameFlag(const QString &category, const QString &subCategory, const QString &gameFlag)
{
    trackWithValue(category, subCategory, QStringLiteral("unload_game_resource"), gameFlag);
}

void trackUninstallEventWithResult(const QString &category, const QString &subCategory, const QString &result)
{
    trackWithValue(category, subCategory, QStringLiteral("result"), result);
}

// Adds the same fields whatever the event is called. The values are gathered anew on each call, so
// an object filled before the key was fixed is not corrected later.
void appendInstallerEventParams(const QString &eventName, QJsonObject &object)
{
    Q_UNUSED(eventName)
    object.insert(QStringLiteral("install_key"), currentInstallKey());
    // Stays an int and so becomes the JSON number 0 or 1, not a text. Key and flag are read under
    // two separate locks; they match as long as fixInstallKey is not running in between.
    object.insert(QStringLiteral("is_first_installkey"), firstInstallKeyFlag());
    object.insert(QStringLiteral("click_id"), installerClickId());
    object.insert(QStringLiteral("exe_name"), installerExeName());
    object.insert(QStringLiteral("device_ram_gen"), getDeviceRamGeneration());
    object.insert(QStringLiteral("device_ram_frequency"), getDeviceRamFrequency());
    // Taken once so that the three joined texts describe the same list of GPUs. Two GPUs with
    // vendors "A" and "B" give "A;B", one gives "A" without a separator, and none gives an empty
    // text.
    const GpuTexts gpus = gpuTexts();
    object.insert(QStringLiteral("gpu_vendor"), gpus.vendors.join(QLatin1Char(';')));
    object.insert(QStringLiteral("gpu_renderer"), gpus.renderers.join(QLatin1Char(';')));
    object.insert(QStringLiteral("gpu_version"), gpus.versions.join(QLatin1Char(';')));
    object.insert(QStringLiteral("device_board_uuid"), NxSDKTools::boardUuid());
    object.insert(QStringLiteral("device_role"), NxSDKTools::deviceRoleText());
    const NxSDKTools::BiosInfo bios = NxSDKTools::cachedBiosInfo();
    object.insert(QStringLiteral("bios_version"), QString::fromStdWString(bios.version));
    object.insert(QStringLiteral("bios_date"), QString::fromStdWString(bios.releaseDate));
    object.insert(QStringLiteral("bios_mode"), QString::fromStdWString(bios.mode));
}
