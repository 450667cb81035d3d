/*
 * Builds the two kinds of "unload" event. The panel report writes just what its caller passes in,
 * while the start and end reports go through sendProgress, which adds facts read from the current
 * GameStateSource. Both paths finish in submitEventReport.
 */
#include "Report/UnloadEventReports.h"

#include "GameStateSource.h"
#include "Report/EventReportSink.h"
#include "Report/ReportParams.h"

namespace {

void sendProgress(const QString &subCategory, const QString &result, const QVariant &size)
{
    // Asked for once, so the versions and dates below come from the same source object. The local
    // shared_ptr keeps that object alive until the last read.
    const std::shared_ptr<GameStateSource> game = GameStateSource::current();
    QHash<QString, QVariant> params = reportparams::withCategory(QStringLiteral("unload_progress"), subCategory);
    params.insert(QStringLiteral("game_version"), game->curGamePackageVersion());
    params.insert(QStringLiteral("update_version"), game->latestGamePackageVersion());
    params.insert(QStringLiteral("last_play_date"), game->gameStartTime());
    params.insert(QStringLiteral("install_date"), game->gameInstallTime());
    params.insert(QStringLiteral("result"), result);
    params.insert(QStringLiteral("size"), size);
    submitEventReport(QStringLiteral("unload"), params);
}

} // namespace

void reportUnloadPanel(const QString &subCategory, const QString &gameVersion, const QString &updateVersion,
                       const QString &size, const QString &installDate, const QString &lastPlayDate)
{
    QHash<QString, QVariant> params = reportparams::withCategory(QStringLiteral("unload_panel"), subCategory);
    params.insert(QStringLiteral("game_version"), gameVersion);
    params.insert(QStringLiteral("update_version"), updateVersion);
    params.insert(QStringLiteral("size"), size);
    params.insert(QStringLiteral("install_date"), installDate);
    params.insert(QStringLiteral("last_play_date"), lastPlayDate);
    submitEventReport(QStringLiteral("unload"), params);
}

// The start has no outcome of its own, so its "result" is fixed to "success"; only the end report
// carries a result from the caller.
void reportUnloadProgressUnloadStart(const QVariant &size)
{
    sendProgress(QStringLiteral("unload_start"), QStringLiteral("success"), size);
}

// The result text is not checked against the expected words; it reaches the event as given.
void reportUnloadProgressUnloadEnd(const QString &result, const QVariant &size)
{
    sendProgress(QStringLiteral("unload_end"), result, size);
}
