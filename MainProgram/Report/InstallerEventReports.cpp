/*
 * Sends "installer" events whose hashes all come from versionParams, so update_version and type
 * are present in each of them. The click_start report extends that hash with the results of the
 * checks before it goes to send(); the other two pass it on unchanged.
 */
#include "Report/InstallerEventReports.h"

#include "Report/EventReportSink.h"
#include "Report/ReportParams.h"

namespace {

QHash<QString, QVariant> versionParams(const QString &category, const QString &subCategory,
                                       const QString &updateVersion, const QString &type)
{
    QHash<QString, QVariant> params = reportparams::withCategory(category, subCategory);
    params.insert(QStringLiteral("update_version"), updateVersion);
    params.insert(QStringLiteral("type"), type);
    return params;
}

void send(const QHash<QString, QVariant> &params)
{
    submitEventReport(QStringLiteral("installer"), params);
}

} // namespace

// The sub_category passes through as given. A "click_start" sent this way would lack
// network_check, which is why that click has its own function below.
void reportLauncherUpdatePanel(const QString &subCategory, const QString &updateVersion, const QString &type)
{
    send(versionParams(QStringLiteral("update_panel"), subCategory, updateVersion, type));
}

void reportLauncherUpdatePanelClickStart(const QString &updateVersion, const QString &type,
                                         const QString &networkCheck, const QString &diskSpaceCheck)
{
    QHash<QString, QVariant> params =
        versionParams(QStringLiteral("update_panel"), QStringLiteral("click_start"), updateVersion, type);
    params.insert(QStringLiteral("network_check"), networkCheck);
    // A passed check is "0", which is not an empty string, so it is sent; only an empty result
    // drops the key. network_check has no such filter and is present even when empty.
    reportparams::insertIfNotEmpty(params, QStringLiteral("disk_space_check"), diskSpaceCheck);
    send(params);
}

void reportLauncherUpdateProgressCheckState(const QString &updateVersion, const QString &type)
{
    send(versionParams(QStringLiteral("update_progress"), QStringLiteral("check_state"), updateVersion, type));
}
