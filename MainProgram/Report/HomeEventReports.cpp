/*
 * Assembles "home" events: each public function starts a fresh hash from category and
 * sub_category, adds its own parameters and hands it to send(), which supplies the event name. Ids
 * and urls are inserted as given, without the filters for empty or invalid values, so an empty url
 * still appears in the event. Nothing is shared between calls.
 */
#include "Report/HomeEventReports.h"

#include "Report/EventReportSink.h"
#include "Report/ReportParams.h"

namespace {

using Params = QHash<QString, QVariant>;

void send(const Params &params)
{
    submitEventReport(QStringLiteral("home"), params);
}

} // namespace

void reportHomeEvent(const QString &category, const QString &subCategory)
{
    send(reportparams::withCategory(category, subCategory));
}

void reportHomeEventWithId(const QString &category, const QString &subCategory, const QVariant &id)
{
    Params params = reportparams::withCategory(category, subCategory);
    params.insert(QStringLiteral("id"), id);
    send(params);
}

void reportHomeEventWithIdUrl(const QString &category, const QString &subCategory, const QVariant &id,
                              const QString &url)
{
    Params params = reportparams::withCategory(category, subCategory);
    params.insert(QStringLiteral("id"), id);
    params.insert(QStringLiteral("url"), url);
    send(params);
}

void reportHomeEventWithUrl(const QString &category, const QString &subCategory, const QString &url)
{
    Params params = reportparams::withCategory(category, subCategory);
    params.insert(QStringLiteral("url"), url);
    send(params);
}

void reportHomeEventWithParams(const QString &category, const QString &subCategory,
                               const QMap<QString, QVariant> &extraParams)
{
    Params params = reportparams::withCategory(category, subCategory);
    // QHash::insert overwrites an existing key. With a subCategory of "click" and an extra entry
    // "sub_category" of "close", the event carries "close"; an empty map leaves just the category
    // pair.
    for (auto it = extraParams.cbegin(); it != extraParams.cend(); ++it)
        params.insert(it.key(), it.value());
    send(params);
}

void reportHomeExplore()
{
    send(reportparams::withCategory(QStringLiteral("home"), QStringLiteral("explore")));
}

// The category is fixed here, so callers vary only the sub_category. Both type and url are present
// in the event even when empty.
void reportTopBar(const QString &subCategory, const QString &type, const QString &url)
{
    Params params = reportparams::withCategory(QStringLiteral("top_bar"), subCategory);
    params.insert(QStringLiteral("type"), type);
    params.insert(QStringLiteral("url"), url);
    send(params);
}
