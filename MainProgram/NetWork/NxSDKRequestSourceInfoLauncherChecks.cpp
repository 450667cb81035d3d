// The launcher's two checks with the launch server: the update check at "/api/v2/launch/checkUpdate"
// (the answer's checks, the version comparison and the update order for the updater) and the
// translation check at "/api/v2/localization/getCurrentVersion" with the download of newer
// translation data.
#include "NetWork/NxSDKRequestSourceInfo.h"

#include "NetWork/LaunchDomainManager.h"
#include "NetWork/RequestSourceLog.h"
#include "NetWork/RequestSourceNotices.h"
#include "Report/AppLifecycleReports.h"
#include "Report/DownloadEventReports.h"
#include "Report/InstallerEventReports.h"
#include "Setting/NxSDKSetting.h"

#include "commontool/ByteCount.h"
#include "commontool/CommonSDKTools.h"
#include "dctool/AesManager.h"
#include "log/NxSdkTraceLogManager.h"
#include "translation/TranslationManager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QVersionNumber>

#include <exception>

using Step = TraceLogEnum::RequestSourceInfoStep;

namespace {

const QString kUpdatePath = QStringLiteral("/api/v2/launch/checkUpdate");
// Both the "request" event and every result reported for the update check carry this sub-category,
// so the two can be matched in the reports.
const QString kSubCategory = QStringLiteral("launcher_update");
constexpr int kUpdateTimeoutMs = 15000;
const QString kTranslationPath = QStringLiteral("/api/v2/localization/getCurrentVersion");
constexpr int kTranslationTimeoutMs = 8000;

// "launchFileSize" as a number or a text of digits; 0 otherwise. A number that is no byte count
// (negative, fractional, beyond 64 bits) gives -1, a size that fails the space check.
qint64 fileSizeOf(const QJsonValue &value)
{
    // Three outcomes are kept apart: a usable number is returned as it is, a number that is no
    // byte count gives -1, and anything else goes through the text path. So 1048576 and "1048576"
    // both give 1048576, 12.5 gives -1, and a missing field gives 0, because its toString() is
    // empty and does not convert.
    if (value.isDouble())
        return ByteCount::fromJson(value).value_or(-1);
    bool ok = false;
    const qint64 size = value.toString().toLongLong(&ok);
    return ok ? size : 0;
}

// The "zh_CN" text of the change log, itself a JSON text of an object keyed by language.
QString changeLogDetails(const QJsonValue &changeLog)
{
    // Two parses are needed, because the field holds JSON as text inside the JSON payload. A
    // changeLog of {"zh_CN":"Fixes"} stored as a string gives "Fixes". If the field is absent, is
    // no string or has no "zh_CN" entry, each step falls back to an empty value and the details
    // are empty.
    const QJsonDocument document = QJsonDocument::fromJson(changeLog.toString().toUtf8());
    return document.object().value(QStringLiteral("zh_CN")).toString();
}

// The payload sealed for the updater with the suite's shared pair.
QString updateOrder(const QString &payload)
{
    // The pair is split at its first comma: "abc,def" gives "abc" and "def", and a later comma
    // would stay in the second half. Without a comma, substr(0, npos) takes the whole text as the
    // first half and the second is empty.
    const std::string &pair = AesManager::OPENAPI;
    const std::size_t comma = pair.find(',');
    const AesManager aes(pair.substr(0, comma), comma == std::string::npos ? std::string() : pair.substr(comma + 1));
    return QString::fromStdString(aes.encrypt(payload.toUtf8().toStdString()));
}

// The version names the downloaded file: it must be a plain file name.
bool isPlainFileName(const QString &version)
{
    // downloadLauncherTranslation() appends ".dat" to the version and puts it behind the language
    // folder. A separator in it would let the server's text pick another folder, both for the file
    // removed first and for the one written. A version such as "1.2.3" passes, "../x" does not.
    return !version.contains(QLatin1Char('/')) && !version.contains(QLatin1Char('\\'))
           && version != QLatin1String(".") && version != QLatin1String("..");
}

} // namespace

void NxSDKRequestSourceInfo::checkLauncherUpdate(const QString &traceId)
{
    qInfo().noquote() << requestSourceLogLine(Step::CheckLauncherUpdate, traceId)
                      << "checkLauncherUpdate start, current version:" << QCoreApplication::applicationVersion();
    checkLauncherUpdateNormal(traceId);
}

// Seals and posts the check, then returns; the answer arrives later in onCheckLauncherUpdate().
// The timestamp and nonce used for the request travel with the callback, because
// decryptReplyPayload() needs the same two values to open the reply.
void NxSDKRequestSourceInfo::checkLauncherUpdateNormal(const QString &traceId)
{
    const QByteArray body = launcherCheckBody(CommonSDKTools::userip());
    const VersionedRequest prepared = prepareVersionedRequest(kUpdatePath, body, kUpdateTimeoutMs);
    qInfo().noquote() << requestSourceLogLine(Step::CheckLauncherUpdate_PostData, traceId) << "start post data, baseurl:"
                      << prepared.url << ", data:" << QString::fromUtf8(body);
    // Nothing has been sent at this point, so no callback will follow. The listeners therefore get
    // their negative answer here, and 99 is reported as the result that stands for a request that
    // could not be prepared.
    if (!prepared.post.ok) {
        qCritical().noquote() << requestSourceLogLine(Step::CheckLauncherUpdate_Failed, traceId)
                              << "checkLauncherUpdate encrypt/sign failed:" << prepared.post.errorCode;
        failLauncherUpdateCheck(traceId);
        reportRequestCallback(kSubCategory, 99);
        return;
    }
    // Reported only once the request is ready to go, so a check that ends with 99 leaves no
    // "request" event behind.
    reportDownloadEvent(QStringLiteral("request"), kSubCategory);
    // The reply may come after this object has been destroyed. The QPointer then reads as null and
    // the callback does nothing, where a bare pointer would dangle.
    const QPointer<NxSDKRequestSourceInfo> guard(this);
    domains.postAsync(prepared.request, prepared.post.body, this,
                      [guard, traceId, service = prepared.post.service, timestamp = prepared.post.timestamp,
                       nonce = prepared.post.nonce](const NetworkResponse &response) {
                          if (guard)
                              guard->onCheckLauncherUpdate(response, traceId, service, timestamp, nonce);
                      });
    // Step 30 marks the request as handed over, without waiting for the reply; the reply handler
    // reports step 35.
    reportAppLifecycleLoadStep(30);
}

// Sorts the reply into one outcome and reports it at the end: 0 when the payload reached the
// analysis, 95 when it could not be opened, 96 for a network error, 97 for a body that is no JSON
// object and 98 for a reply without sealed text. A non-zero server code leaves early and is
// reported as itself.
void NxSDKRequestSourceInfo::onCheckLauncherUpdate(const NetworkResponse &response, const QString &traceId,
                                                   const QString &service, const QString &timestamp,
                                                   const QString &nonce)
{
    Q_UNUSED(service);
    qInfo().noquote() << requestSourceLogLine(Step::CheckLauncherUpdate_Responded, traceId)
                      << "checkLauncherUpdate responded, error: " << response.qtError
                      << ", httpStatusCode: " << response.httpStatus << ", errorStr: " << response.errorString
                      << ", next step analysis response";
    const QString failed = requestSourceLogLine(Step::CheckLauncherUpdate_Failed, traceId);
    int outcome = 0;
    if (response.qtError != 0) {
        qCritical().noquote() << failed << "checkLauncherUpdate failed, reply error: error code " << response.qtError
                              << ", error string " << response.errorString;
        if (notices)
            notices->showErrorToast(tr("Unable to connect to the network, please check your network settings"));
        outcome = 96;
    } else {
        qInfo().noquote() << requestSourceLogLine(Step::CheckLauncherUpdate_Responded_Data, traceId)
                          << "checkLauncherUpdate responded data, response: " << QString::fromUtf8(response.body);
        const QJsonDocument document = QJsonDocument::fromJson(response.body);
        const QJsonObject reply = document.object();
        // toInt() gives 0 for a missing or non-numeric "code", so such a reply counts as accepted
        // and has to pass the later checks on its sealed text.
        const int code = reply.value(QStringLiteral("code")).toInt();
        // The sealed text may stand under "ret" or, if that is empty, under "data". It is only
        // tested for being there; decryptReplyPayload() gets the whole reply.
        QString sealed = reply.value(QStringLiteral("ret")).toString();
        if (sealed.isEmpty())
            sealed = reply.value(QStringLiteral("data")).toString();
        // This has to be tested before the code and the sealed text: for a body that is no object,
        // reply is empty, code reads 0 and sealed is empty, so the failure would otherwise be
        // reported as 98 and not as 97.
        if (!document.isObject()) {
            qCritical().noquote() << failed << "checkLauncherUpdate failed doc is not Object error: "
                                  << response.qtError << ", httpStatusCode: " << response.httpStatus
                                  << ", errorStr: " << response.errorString << ", bodySize: " << response.body.size()
                                  << ", contentLength: " << response.headers.value("content-length")
                                  << ", contentType: " << response.headers.value("content-type");
            outcome = 97;
        } else if (code != 0) {
            qCritical().noquote() << failed << "checkLauncherUpdate failed code != 0, code is: " << code;
            // A refusal by the server answers the listeners at once with "no update". The return
            // skips the shared reports below, so the code is reported once and step 35 is not.
            failLauncherUpdateCheck(traceId);
            reportRequestCallback(kSubCategory, code);
            return;
        } else if (sealed.isEmpty()) {
            qCritical().noquote() << failed << "checkLauncherUpdate failed ret.isEmpty() error";
            outcome = 98;
        } else {
            int decryptError = 0;
            const QByteArray payload = decryptReplyPayload(reply, response, timestamp, nonce, &decryptError);
            // An empty payload is the sign of failure; decryptError only says why and is used for
            // the log.
            if (payload.isEmpty()) {
                qCritical().noquote() << failed << "checkLauncherUpdate decrypt/verify failed:" << decryptError;
                outcome = 95;
            } else {
                analysisLauncherUpdateInfo(QString::fromUtf8(payload), traceId);
            }
        }
    }
    // This must come after the analysis, which stores a newer version in the settings: the report
    // then carries the version just found. When no update was found, it carries whatever the
    // settings held before.
    reportAppLifecycleLoadStepUpdateVersion(35, settings().latestLauncherVersion());
    // Only a network failure adds a detail: a qtError of 1 is reported as 96 with 1 attached,
    // while the other outcomes pass an empty QVariant.
    reportRequestCallback(kSubCategory, outcome, outcome == 96 ? QVariant(response.qtError) : QVariant());
}

// The one negative answer shared by a request that could not be prepared and a refusal by the
// server: no update, not forced, no version, size 0. Only the trace id ties it to the check.
void NxSDKRequestSourceInfo::failLauncherUpdateCheck(const QString &traceId)
{
    emit sigUpdateLauncher(false, false, QString(), QString(), 0, traceId, QString(), false);
}

// Decides whether the offered version is newer and emits sigUpdateLauncher with the result. It
// returns nothing to onCheckLauncherUpdate(), so a payload that is no object, or an order that
// cannot be sealed, ends here without a signal while the outcome reported there stays 0.
void NxSDKRequestSourceInfo::analysisLauncherUpdateInfo(const QString &payload, const QString &traceId)
{
    // The decrypted payload stays out of the log: only its size.
    qInfo().noquote() << requestSourceLogLine(Step::CheckLauncherUpdate_AnalysisData, traceId) << "data info:" << payload.size() << "chars";
    const QJsonDocument document = QJsonDocument::fromJson(payload.toUtf8());
    if (!document.isObject()) {
        qWarning().noquote() << requestSourceLogLine(Step::CheckLauncherUpdate_AnalysisData_Failed, traceId)
                             << "info is not object";
        return;
    }
    const QJsonObject info = document.object();
    const QString version = info.value(QStringLiteral("launchVersion")).toString();
    const QString current = QCoreApplication::applicationVersion();
    const bool force = info.value(QStringLiteral("forceUpdateLauncher")).toBool();
    bool needUpdate = false;
    // The versions are compared number by number, so 1.9.0 is older than 1.10.0, which a text
    // comparison would turn round. Parsing stops at the first part that is no number, so a suffix
    // such as "-beta" does not count. If either version is empty, needUpdate stays false.
    if (!version.isEmpty() && !current.isEmpty())
        needUpdate = QVersionNumber::fromString(current) < QVersionNumber::fromString(version);
    else
        qWarning().noquote() << requestSourceLogLine(Step::CheckLauncherUpdate_AnalysisData_Failed, traceId)
                             << "curLaunchVersion or launchVersion is empty, curLaunchVersion:" << current
                             << ", serverLunchVersion:" << version;
    const QJsonValue store = info.value(QStringLiteral("storeUpdate"));
    const bool storeUpdate = store.isBool() && store.toBool();
    if (!needUpdate) {
        qInfo().noquote() << requestSourceLogLine(Step::CheckLauncherUpdate_NoUpdate, traceId) << "no update: " << needUpdate
                          << "curLaunchVersion: " << current << ", serverLunchVersion : " << version
                          << ", next emit updateLauncher signal";
        // The force flag of the server is dropped when there is nothing to install. The seventh
        // argument holds the plain payload here, but the sealed order when an update is needed, so
        // a receiver must look at the first argument before using it.
        emit sigUpdateLauncher(false, false, version, QString(), 0, traceId, payload, storeUpdate);
        return;
    }
    reportLauncherUpdateProgressCheckState(version, force ? QStringLiteral("1") : QStringLiteral("0"));
    const QString downloadUrl = info.value(QStringLiteral("launchDownloadUrl")).toString();
    // Stored before the order is sealed, so the setting names the offered version even if sealing
    // fails and no signal follows.
    settings().setLatestLauncherVersion(version);
    const QString details = changeLogDetails(info.value(QStringLiteral("changeLog")));
    const qint64 launchFileSize = fileSizeOf(info.value(QStringLiteral("launchFileSize")));
    qInfo().noquote() << requestSourceLogLine(Step::CheckLauncherUpdate_NeedUpdate, traceId) << "need update: " << needUpdate
                      << "curLaunchVersion: " << current << ", serverLunchVersion : " << version
                      << ", launchDownloadUrl: " << downloadUrl << ", launchFileSize: " << launchFileSize
                      << ", isForceUpdateLauncher: " << force << ", next emit updateLauncher signal";
    QString order;
    // Caught here so that a failure while sealing does not leave through the network callback that
    // called this method.
    try {
        order = updateOrder(payload);
    } catch (const std::exception &e) {
        // Without its order the updater has nothing to install: no answer rather than a broken one.
        qCritical().noquote() << requestSourceLogLine(Step::CheckLauncherUpdate_Failed, traceId)
                              << "update order not sealed:" << e.what();
        return;
    }
    emit sigUpdateLauncher(true, force, version, details, launchFileSize, traceId, order, storeUpdate);
}

// Runs apart from the update check, with the same kind of body but a shorter wait of 8 seconds
// against 15. Its failures are only logged: no signal, toast or result report follows, and the
// translation in use stays as it is.
void NxSDKRequestSourceInfo::checkLauncherTranslation(const QString &traceId)
{
    qInfo().noquote() << requestSourceLogLine(Step::CheckLauncherTranslation, traceId) << "checkLauncherTranslation start";
    const QByteArray body = launcherCheckBody(CommonSDKTools::userip());
    const VersionedRequest prepared = prepareVersionedRequest(kTranslationPath, body, kTranslationTimeoutMs);
    qInfo().noquote() << requestSourceLogLine(Step::CheckLauncherTranslation_PostData, traceId) << "start post data, baseurl:"
                      << prepared.url << ", data:" << QString::fromUtf8(body);
    if (!prepared.post.ok) {
        qCritical().noquote() << requestSourceLogLine(Step::CheckLauncherTranslation_Failed, traceId)
                              << "checkLauncherTranslation encrypt/sign failed:" << prepared.post.errorCode;
        return;
    }
    const QPointer<NxSDKRequestSourceInfo> guard(this);
    domains.postAsync(prepared.request, prepared.post.body, this,
                      [guard, traceId, service = prepared.post.service, timestamp = prepared.post.timestamp,
                       nonce = prepared.post.nonce](const NetworkResponse &response) {
                          if (guard)
                              guard->onCheckLauncherTranslation(response, traceId, service, timestamp, nonce);
                      });
}

// Opens the reply in the same order as the update check, but with a plain return at each failure.
// Only a payload that was opened and is not empty reaches analysisLauncherTranslationInfo().
void NxSDKRequestSourceInfo::onCheckLauncherTranslation(const NetworkResponse &response, const QString &traceId,
                                                        const QString &service, const QString &timestamp,
                                                        const QString &nonce)
{
    Q_UNUSED(service);
    qInfo().noquote() << requestSourceLogLine(Step::CheckLauncherTranslation_Responded, traceId)
                      << "checkLauncherTranslation responded, next step analysis response";
    const QString failed = requestSourceLogLine(Step::CheckLauncherTranslation_Failed, traceId);
    if (response.qtError != 0) {
        qCritical().noquote() << failed << "checkLauncherTranslation failed, reply error: error code "
                              << response.qtError << ", error string " << response.errorString;
        return;
    }
    qInfo().noquote() << requestSourceLogLine(Step::CheckLauncherTranslation_Responded_Data, traceId)
                      << "checkLauncherTranslation responded data, response: " << QString::fromUtf8(response.body);
    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    // A body that is no object would read as code 0 further down, so it is sorted out before the
    // code is looked at.
    if (!document.isObject()) {
        qCritical().noquote() << failed << "checkLauncherTranslation failed doc is not Object error";
        return;
    }
    const QJsonObject reply = document.object();
    const int code = reply.value(QStringLiteral("code")).toInt();
    if (code != 0) {
        qCritical().noquote() << failed << "checkLauncherTranslation failed code != 0, code is: " << code;
        return;
    }
    QString sealed = reply.value(QStringLiteral("ret")).toString();
    if (sealed.isEmpty())
        sealed = reply.value(QStringLiteral("data")).toString();
    if (sealed.isEmpty()) {
        qCritical().noquote() << failed << "checkLauncherTranslation failed ret.isEmpty() error";
        return;
    }
    int decryptError = 0;
    const QByteArray payload = decryptReplyPayload(reply, response, timestamp, nonce, &decryptError);
    if (payload.isEmpty()) {
        qCritical().noquote() << failed << "checkLauncherTranslation decrypt/verify failed:" << decryptError;
        return;
    }
    analysisLauncherTranslationInfo(QString::fromUtf8(payload), traceId);
}

void NxSDKRequestSourceInfo::analysisLauncherTranslationInfo(const QString &payload, const QString &traceId)
{
    // The decrypted payload stays out of the log: only its size.
    qInfo().noquote() << requestSourceLogLine(Step::CheckLauncherTranslation_AnalysisData, traceId) << "data info:" << payload.size() << "chars";
    const QString failed = requestSourceLogLine(Step::CheckLauncherTranslation_AnalysisData_Failed, traceId);
    const QJsonDocument document = QJsonDocument::fromJson(payload.toUtf8());
    if (!document.isObject()) {
        qWarning().noquote() << failed << "info is not object";
        return;
    }
    const QJsonObject info = document.object();
    // contains() only asks whether the key is there; a null or non-text value passes and becomes
    // an empty string when it is read below.
    if (!info.contains(QStringLiteral("version"))) {
        qWarning().noquote() << failed << "version is empty, info:" << payload;
        return;
    }
    if (!info.contains(QStringLiteral("cdnUrl"))) {
        qWarning().noquote() << failed << "cdnUrl is empty, info:" << payload;
        return;
    }
    TranslationManager *translations = TranslationManager::instance();
    const QString version = info.value(QStringLiteral("version")).toString();
    // Read for the log lines only; whether to download is decided by checkNeedUpdate().
    const QString current = translations->langVersion();
    if (!translations->checkNeedUpdate(version)) {
        qInfo().noquote() << requestSourceLogLine(Step::CheckLauncherTranslation_NoNeedTranslation, traceId)
                          << "no need update, curVersion: " << current << ", serverVersion : " << version;
        return;
    }
    const QString url = info.value(QStringLiteral("cdnUrl")).toString();
    qInfo().noquote() << requestSourceLogLine(Step::CheckLauncherTranslation_NeedTranslation, traceId)
                      << "need update, curVersion: " << current << ", serverVersion : " << version
                      << ", cdnUrl: " << url << "next download";
    // This has to stand before the download, which removes an existing file of that name before it
    // fetches the new one.
    if (!isPlainFileName(version)) {
        qWarning().noquote() << failed << "version is empty, info:" << payload;
        return;
    }
    downloadLauncherTranslation(url, version, traceId);
}

// Fetches one file into the language folder and tells the listeners only on success. The run
// belongs to this single download and disposes of itself when its task ends.
void NxSDKRequestSourceInfo::downloadLauncherTranslation(const QString &url, const QString &version,
                                                         const QString &traceId)
{
    FileDownloadRun *run = createDownloadRun();
    const QString folder = TranslationManager::instance()->langFileDir();
    QDir().mkpath(folder);
    const QString target = QDir::toNativeSeparators(folder + QDir::separator() + version + QStringLiteral(".dat"));
    // An older file of the same name is removed first, so that the existence check after the
    // download speaks for the new file and not for a leftover. A folder of that name is left
    // alone.
    if (QFileInfo(target).isFile())
        QFile::remove(target);
    run->addTask(url, target, false, QString(), 0);
    // Connected before startDownload(), so that even a task that ends at once is noticed. With
    // this object as the context, Qt drops the connection when it is destroyed, which is why the
    // lambda may use it without a guard.
    connect(run, &FileDownloadRun::taskFinished, this,
            [this, url, target, version, traceId](const QString &, bool success, QNetworkReply::NetworkError,
                                                  const QString &errorString) {
                // Both conditions are needed before the path is handed on: the run must report
                // success and the file must really be in place.
                if (success && QFileInfo::exists(target)) {
                    qInfo().noquote() << requestSourceLogLine(Step::CheckLauncherTranslation_Download_Success, traceId)
                                      << "download success, url:" << url << ", targetFile:" << target
                                      << "next emit sigUpdateLauncherTranslation;";
                    emit sigUpdateLauncherTranslation(true, version, target, traceId);
                    return;
                }
                qWarning().noquote() << requestSourceLogLine(Step::CheckLauncherTranslation_Download_Failed, traceId)
                                     << "download failed, error:" << errorString << ", url: " << url
                                     << ", targetFile: " << target;
            });
    // The first finished task ends the run, which fits because exactly one task was added; with a
    // second one the run would go away too early. deleteLater() waits for the event loop, so the
    // handler above can finish first.
    connect(run, &FileDownloadRun::taskFinished, run, &QObject::deleteLater);
    run->startDownload(0, 0);
}
