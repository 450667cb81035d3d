/*
 * Builds the "update" event in two forms that differ in how they treat unknown values. The general
 * form leaves out what is empty or invalid; the pause form fixes its category pair and writes its
 * main facts in every case.
 */
#include "Report/UpdateEventReports.h"

#include "Report/EventReportSink.h"
#include "Report/ReportParams.h"

using reportparams::insertIfNotEmpty;
using reportparams::insertIfValid;

void reportUpdateEvent(const QString &category, const QString &subCategory, const QString &gameVersion,
                       const QString &updateVersion, const QVariant &size, const QVariant &rank,
                       const QString &result, const QString &message)
{
    QHash<QString, QVariant> params = reportparams::withCategory(category, subCategory);
    // With just the two category arguments given, none of these six keys is added. A QVariant
    // holding 0 is valid, so a known zero differs from the default argument, which holds nothing.
    insertIfNotEmpty(params, QStringLiteral("game_version"), gameVersion);
    insertIfNotEmpty(params, QStringLiteral("update_version"), updateVersion);
    insertIfValid(params, QStringLiteral("size"), size);
    insertIfValid(params, QStringLiteral("rank"), rank);
    insertIfNotEmpty(params, QStringLiteral("result"), result);
    insertIfNotEmpty(params, QStringLiteral("message"), message);
    submitEventReport(QStringLiteral("update"), params);
}

void reportUpdateProgressUpdatePause(const QString &gameVersion, const QString &updateVersion, const QVariant &size,
                                     const QVariant &rank, const QVariant &downloadSize)
{
    QHash<QString, QVariant> params =
        reportparams::withCategory(QStringLiteral("update_progress"), QStringLiteral("update_pause"));
    // Plain inserts on purpose of the contract: these three keys exist even when a version is
    // empty or the size is invalid.
    params.insert(QStringLiteral("game_version"), gameVersion);
    params.insert(QStringLiteral("update_version"), updateVersion);
    params.insert(QStringLiteral("size"), size);
    insertIfValid(params, QStringLiteral("rank"), rank);
    insertIfValid(params, QStringLiteral("download_size"), downloadSize);
    submitEventReport(QStringLiteral("update"), params);
}
