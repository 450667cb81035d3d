/*
 * Builds the parameter set of each update step and hands it to the event sink. progressParams lays
 * down the three entries that every event here carries, and trackStep adds the forced flag and the
 * result for the steps that have both. The first and the last report assemble their own sets,
 * because their fields differ. All of them leave through track, the one place that names the
 * event. Nothing is kept between calls.
 */
#include "UpdateEvents.h"

#include "Report/EventReportSink.h"
#include "log/NxSdkTraceLogManager.h"

#include <QHash>
#include <QVariant>

namespace {

using Params = QHash<QString, QVariant>;

QString flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

Params progressParams(const QString &step, const QString &version)
{
    return {{QStringLiteral("category"), QStringLiteral("update_progress")},
            {QStringLiteral("sub_category"), step},
            {QStringLiteral("update_version"), version}};
}

void track(const Params &params)
{
    submitEventReport(QStringLiteral("installer"), params);
}

void trackStep(const QString &step, const QString &version, bool forced, bool result)
{
    Params params = progressParams(step, version);
    params.insert(QStringLiteral("type"), flag(forced));
    params.insert(QStringLiteral("result"), flag(result));
    track(params);
}

} // namespace

void reportLauncherUpdateProgressDownloadStart(const QString &version, bool forced)
{
    // A download that has just begun has no outcome, so this set carries "type" but no "result"
    // and cannot go through trackStep.
    Params params = progressParams(QStringLiteral("update_download_start"), version);
    params.insert(QStringLiteral("type"), flag(forced));
    track(params);
}

void reportLauncherUpdateProgressDownloadEnd(const QString &version, bool forced, bool result)
{
    trackStep(QStringLiteral("update_download_end"), version, forced, result);
}

void reportLauncherUpdateProgressUnzipStart(const QString &version, bool forced, bool result)
{
    trackStep(QStringLiteral("update_unzip_start"), version, forced, result);
}

void reportLauncherUpdateProgressUnzipEnd(const QString &version, bool forced, bool result)
{
    trackStep(QStringLiteral("update_unzip_end"), version, forced, result);
}

void reportLauncherUpdateProgressUpdateEnd(const QString &version, bool /*forced*/, const QString &message,
                                           bool result, const QString &rank)
{
    // trackStep would add "type", which this event does not carry, so the set is built here and
    // the forced argument stays unused.
    Params params = progressParams(QStringLiteral("update_end"), version);
    params.insert(QStringLiteral("message"), message);
    params.insert(QStringLiteral("result"), flag(result));
    if (!rank.isEmpty())
        params.insert(QStringLiteral("rank"), rank);
    track(params);
}

QString updateStepPrefix(TraceLogEnum::LauncherUpdateExeStep step)
{
    return NxSdkTraceLogManager::instance()->makeTraceLogPrefix(TraceLogEnum::LogModule::LauncherUpdateExe, step);
}
