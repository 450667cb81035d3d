/*
 * Sends "game_install" events; the three public functions differ only in the one extra key they
 * pass to send(), which builds the hash and submits it.
 */
#include "Report/GameInstallEventReports.h"

#include "Report/EventReportSink.h"
#include "Report/ReportParams.h"

namespace {

void send(const QString &category, const QString &subCategory, const QString &key = {}, const QString &value = {})
{
    QHash<QString, QVariant> params = reportparams::withCategory(category, subCategory);
    // The key decides, not the value: an empty message or source is still sent as an empty string,
    // and only the plain variant, whose key defaults to empty, adds nothing.
    if (!key.isEmpty())
        params.insert(key, value);
    submitEventReport(QStringLiteral("game_install"), params);
}

} // namespace

void reportGameInstallEvent(const QString &category, const QString &subCategory)
{
    send(category, subCategory);
}

void reportGameInstallEventWithMessage(const QString &category, const QString &subCategory, const QString &message)
{
    send(category, subCategory, QStringLiteral("message"), message);
}

void reportGameInstallEventWithSource(const QString &category, const QString &subCategory, const QString &source)
{
    send(category, subCategory, QStringLiteral("source"), source);
}
