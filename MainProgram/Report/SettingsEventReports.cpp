/*
 * Builds the parameter maps of the "settings" event and hands each one to submitEventReport. Each
 * report function starts from reportparams::withCategory, adds the keys of its own kind and ends
 * in send, the one place here that names the event. Nothing is kept between calls, so the
 * functions may be called in any order.
 */
#include "Report/SettingsEventReports.h"

#include "Report/EventReportSink.h"
#include "Report/ReportParams.h"

namespace {

using Params = QHash<QString, QVariant>;

void send(const Params &params)
{
    submitEventReport(QStringLiteral("settings"), params);
}

// Shared by the reports with exactly one extra parameter. The value is inserted without a test, so
// the key is there even when the value is an empty text or an invalid QVariant.
void sendWith(const QString &category, const QString &subCategory, const QString &key, const QVariant &value)
{
    Params params = reportparams::withCategory(category, subCategory);
    params.insert(key, value);
    send(params);
}

} // namespace

void reportSettingsEvent(const QString &category, const QString &subCategory)
{
    send(reportparams::withCategory(category, subCategory));
}

void reportSettingsEventSource(const QString &category, const QString &subCategory, const QString &source)
{
    sendWith(category, subCategory, QStringLiteral("source"), source);
}

void reportSettingsEventPanelExplore(const QString &category, const QString &subCategory, const QString &panelExplore)
{
    sendWith(category, subCategory, QStringLiteral("panel_explore"), panelExplore);
}

void reportSettingsEventPath(const QString &category, const QString &subCategory, const QString &path)
{
    sendWith(category, subCategory, QStringLiteral("path"), path);
}

void reportSettingsEventVersion(const QString &category, const QString &subCategory, const QString &version)
{
    sendWith(category, subCategory, QStringLiteral("version"), version);
}

// The QVariant is passed on as it came, so the caller picks the type that is reported. Unlike the
// list variant below, an invalid result still leaves a "result" key in the map.
void reportSettingsEventResult(const QString &category, const QString &subCategory, const QVariant &result)
{
    sendWith(category, subCategory, QStringLiteral("result"), result);
}

void reportSettingsEventResultList(const QString &category, const QString &subCategory, const QVariant &result,
                                   const QString &resultList)
{
    Params params = reportparams::withCategory(category, subCategory);
    // Only "result" is conditional: with an invalid result the map gains "result_list" alone.
    reportparams::insertIfValid(params, QStringLiteral("result"), result);
    params.insert(QStringLiteral("result_list"), resultList);
    send(params);
}

void reportSettingsEventBeforeResult(const QString &category, const QString &subCategory, const QVariant &before,
                                     const QVariant &result)
{
    Params params = reportparams::withCategory(category, subCategory);
    // Both values go in untested, so the event carries the pair even when one side is empty or
    // invalid.
    params.insert(QStringLiteral("before"), before);
    params.insert(QStringLiteral("result"), result);
    send(params);
}

void reportBasicInfoPanel(const QString &subCategory, const QString &gameVersion, const QString &updateVersion,
                          const QString &size, const QString &installDate, const QString &lastPlayDate)
{
    // The category is fixed here and only the sub-category varies. All five texts are written,
    // empty ones too, so the set of keys is the same in every call.
    Params params = reportparams::withCategory(QStringLiteral("basic_info_panel"), subCategory);
    params.insert(QStringLiteral("game_version"), gameVersion);
    params.insert(QStringLiteral("update_version"), updateVersion);
    params.insert(QStringLiteral("size"), size);
    params.insert(QStringLiteral("install_date"), installDate);
    params.insert(QStringLiteral("last_play_date"), lastPlayDate);
    send(params);
}
