/*
 * Builds the parameter hash of each "download" event and submits it through the file-local send().
 * Each report starts from withCategory, so category and sub_category are present; the progress
 * reports go through progressParams, which adds both versions and, in the longer overload, a size.
 * Values a caller may not have go through the insertIf helpers, so a missing key can be told from
 * an empty value. The functions keep no state between calls, and nothing here enforces an order
 * among them.
 */
#include "Report/DownloadEventReports.h"

#include "Report/EventReportSink.h"
#include "Report/ReportParams.h"

using reportparams::insertIfNotEmpty;
using reportparams::insertIfValid;
using reportparams::withCategory;

namespace {

using Params = QHash<QString, QVariant>;

// The reports below all leave through this function, so the event name is written in one place
// only.
void send(const Params &params)
{
    submitEventReport(QStringLiteral("download"), params);
}

Params progressParams(const QString &subCategory, const QString &gameVersion, const QString &updateVersion)
{
    Params params = withCategory(QStringLiteral("download_progress"), subCategory);
    params.insert(QStringLiteral("game_version"), gameVersion);
    params.insert(QStringLiteral("update_version"), updateVersion);
    return params;
}

// Extends the hash of the three-argument overload. The size goes in unconditionally: an invalid
// QVariant still produces a "size" key, unlike rank and download_size, which insertIfValid may
// leave out.
Params progressParams(const QString &subCategory, const QString &gameVersion, const QString &updateVersion,
                      const QVariant &size)
{
    Params params = progressParams(subCategory, gameVersion, updateVersion);
    params.insert(QStringLiteral("size"), size);
    return params;
}

} // namespace

void reportDownCdnErrCdnSwitch(const QString &source)
{
    Params params = withCategory(QStringLiteral("down_cdn_err"), QStringLiteral("cdn_switch"));
    params.insert(QStringLiteral("source"), source);
    send(params);
}

void reportInstallPanelExplore()
{
    send(withCategory(QStringLiteral("install_panel"), QStringLiteral("explore")));
}

void reportInstallPanelClickX()
{
    send(withCategory(QStringLiteral("install_panel"), QStringLiteral("click_x")));
}

void reportInstallPanelClickStart(const QString &shortcut)
{
    Params params = withCategory(QStringLiteral("install_panel"), QStringLiteral("click_start"));
    // An empty shortcut is sent as an empty value, because this insert has no filter.
    params.insert(QStringLiteral("shortcut"), shortcut);
    send(params);
}

void reportLocationPanelClickX()
{
    send(withCategory(QStringLiteral("location_panel"), QStringLiteral("click_x")));
}

void reportDownloadProgressCheckState(const QString &gameVersion, const QString &updateVersion, const QString &type)
{
    Params params = progressParams(QStringLiteral("check_state"), gameVersion, updateVersion);
    params.insert(QStringLiteral("type"), type);
    send(params);
}

void reportDownloadProgressDownloadStart(const QString &gameVersion, const QString &updateVersion, const QVariant &size)
{
    send(progressParams(QStringLiteral("download_start"), gameVersion, updateVersion, size));
}

void reportDownloadProgressDownloadContinue(const QString &gameVersion, const QString &updateVersion,
                                            const QVariant &size)
{
    send(progressParams(QStringLiteral("download_continue"), gameVersion, updateVersion, size));
}

void reportDownloadProgressDownloadPause(const QString &gameVersion, const QString &updateVersion, const QVariant &size,
                                         const QVariant &rank, const QVariant &downloadSize)
{
    Params params = progressParams(QStringLiteral("download_pause"), gameVersion, updateVersion, size);
    // Validity is tested, not the number: a rank of 0 is a valid QVariant and is sent, so a pause
    // at 0 percent differs from one whose progress is unknown, where the default QVariant leaves
    // the key out.
    insertIfValid(params, QStringLiteral("rank"), rank);
    insertIfValid(params, QStringLiteral("download_size"), downloadSize);
    send(params);
}

void reportDownloadProgressDownloadEnd(const QString &gameVersion, const QString &updateVersion, const QVariant &size,
                                       const QString &result, const QVariant &rank, const QString &message)
{
    Params params = progressParams(QStringLiteral("download_end"), gameVersion, updateVersion, size);
    params.insert(QStringLiteral("result"), result);
    insertIfValid(params, QStringLiteral("rank"), rank);
    // The message is a QString, so its absence is judged by emptiness. An explicit empty string
    // and the default argument have the same effect: no "message" key.
    insertIfNotEmpty(params, QStringLiteral("message"), message);
    send(params);
}

void reportUpdatePanelExplore(const QString &gameVersion, const QString &updateVersion)
{
    Params params = withCategory(QStringLiteral("update_panel"), QStringLiteral("explore"));
    params.insert(QStringLiteral("game_version"), gameVersion);
    params.insert(QStringLiteral("update_version"), updateVersion);
    send(params);
}

void reportUpdatePanelClickOk()
{
    send(withCategory(QStringLiteral("update_panel"), QStringLiteral("click_ok")));
}

void reportUpdatePanelClickX()
{
    send(withCategory(QStringLiteral("update_panel"), QStringLiteral("click_x")));
}

// General form for pairs that have no function of their own. Both strings go out unchecked, so a
// misspelt category becomes a new pair in the reports instead of an error.
void reportDownloadEvent(const QString &category, const QString &subCategory)
{
    send(withCategory(category, subCategory));
}

void reportRequestCallback(const QString &subCategory, const QVariant &code, const QVariant &qtCode)
{
    Params params = withCategory(QStringLiteral("request_callback"), subCategory);
    params.insert(QStringLiteral("code"), code);
    // With code 500 and no third argument the event holds category, sub_category and code; passing
    // 3 as qtCode adds a fourth entry, qt_code. A qtCode of 0 would be sent too, since it is
    // valid.
    insertIfValid(params, QStringLiteral("qt_code"), qtCode);
    send(params);
}
