// The update's pak file list: fetched on demand once per game-data reply, shared by every caller
// that asks while the download runs, and kept until the next reply names another manifest.
#include "NetWork/NxSDKRequestSourceInfo.h"

#include "NetWork/OpenApiAes.h"
#include "NetWork/RequestSourceLog.h"

#include "commontool/ByteCount.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include <stdexcept>

using Step = TraceLogEnum::RequestSourceInfoStep;

// Turns every array entry into one record and rejects none, so the list has the length and order
// of the array. An entry that is not an object reads as an empty object and becomes a record with
// empty strings and size 0. Both the update path and the repair path go through here, and for the
// update path a list with any record in it counts as filled.
QList<RepaireFileInfo> NxSDKRequestSourceInfo::readRepairFiles(const QJsonArray &files)
{
    QList<RepaireFileInfo> list;
    list.reserve(files.size());
    for (const QJsonValue &value : files) {
        const QJsonObject object = value.toObject();
        RepaireFileInfo file;
        file.file_path = object.value(QStringLiteral("file_path")).toString();
        file.full_md5 = object.value(QStringLiteral("full_md5")).toString();
        // The underscore spelling wins. The other key is read only when the first is absent, not a
        // string or empty, since toString gives an empty string in all three cases.
        if (file.full_md5.isEmpty())
            file.full_md5 = object.value(QStringLiteral("fullMd5")).toString();
        file.md5 = object.value(QStringLiteral("md5")).toString();
        file.url = object.value(QStringLiteral("url")).toString();
        // A size that is no byte count (negative, fractional, beyond 64 bits) reads as 0, the
        // value of a list without sizes: the file is then judged by its digest alone.
        file.size = ByteCount::fromJson(object.value(QStringLiteral("size"))).value_or(0);
        list.append(file);
    }
    return list;
}

// Opens two layers: the body must be a JSON object whose encryptData decrypts to text that is
// itself a JSON object. The steps passed in let the pak path and the repair path log a failure of
// the inner layer under their own names. The output object is written only when both layers
// opened, so on false the caller's object is as it was.
bool NxSDKRequestSourceInfo::openEncryptedFileList(const QByteArray &body, QJsonObject *manifest, Step decryptFailed,
                                                   Step empty, Step invalid, const QString &traceId)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qInfo().noquote() << gameDataLogLine(Step::ParseAndStorePakManifestJson_OuterJsonInvalid, traceId)
                          << "parseAndStorePakManifestJson failed, JSON parse error" << error.errorString();
        return false;
    }
    const QJsonObject outer = document.object();
    QByteArray plain;
    // A body without encryptData leaves the plain text empty and so ends in the same branch as a
    // field that decrypts to nothing.
    if (outer.contains(QStringLiteral("encryptData"))) {
        // The decryption reports failure by throwing. Catching it here turns it into a plain
        // false, so callers have one way of failing to handle.
        try {
            plain = decryptOpenApiText(outer.value(QStringLiteral("encryptData")).toString());
        } catch (const std::exception &) {
            qCritical().noquote() << gameDataLogLine(decryptFailed, traceId) << "pak manifest decrypt failed, parse error";
            return false;
        }
    }
    if (plain.isEmpty()) {
        qInfo().noquote() << gameDataLogLine(empty, traceId) << "encryptData empty, pak manifest decrypted data empty";
        return false;
    }
    const QJsonDocument inner = QJsonDocument::fromJson(plain, &error);
    // A top-level array parses without an error, so the object test is needed beside the error
    // test.
    if (error.error != QJsonParseError::NoError || !inner.isObject()) {
        qInfo().noquote() << gameDataLogLine(invalid, traceId) << "parseAndStorePakManifestJson failed, JSON parse error"
                          << error.errorString();
        return false;
    }
    *manifest = inner.object();
    return true;
}

// True means that the manifest could be read, not that it lists files: without a files array the
// list is empty, is stored as such, and the result is still true. With store false the manifest is
// only parsed and its file count logged.
bool NxSDKRequestSourceInfo::parseAndStorePakManifestJson(const NetworkResponse &response, bool store,
                                                          const QString &traceId)
{
    if (response.qtError != 0) {
        qInfo().noquote() << gameDataLogLine(Step::ParseAndStorePakManifestJson_ReplyError, traceId)
                          << "parseAndStorePakManifestJson failed, reply error" << response.errorString
                          << "httpStatus:" << response.httpStatus << "qtError:" << response.qtError
                          << "businessError:" << response.businessError;
        return false;
    }
    QJsonObject manifest;
    if (!openEncryptedFileList(response.body, &manifest, Step::ParseAndStorePakManifestJson_DecryptFailed,
                               Step::ParseAndStorePakManifestJson_DecryptedDataEmpty,
                               Step::ParseAndStorePakManifestJson_DecryptedJsonInvalid, traceId))
        return false;
    const QJsonArray files = manifest.value(QStringLiteral("files")).toArray();
    qInfo().noquote() << gameDataLogLine(Step::ParseAndStorePakManifestJsonData, traceId)
                      << "  parseAndStorePakManifestJsonData parsed files " << files.size() << "forUpdateList:" << store;
    if (store) {
        // The records are built before the mutex is taken, so other users of the list wait only
        // for the assignment.
        const QList<RepaireFileInfo> list = readRepairFiles(files);
        std::lock_guard<std::mutex> lock(pakManifestMutex);
        updatePakFiles = list;
    }
    return true;
}

// Makes the stored list match this reply: a good manifest has replaced it by the time parsing
// returns, a bad one empties it. An empty list is also what fetchUpdatePakManifestList takes for
// not fetched, so after a failure the next request downloads again.
void NxSDKRequestSourceInfo::onGetGameDataFullManifestJson(const NetworkResponse &response, const QString &traceId)
{
    qInfo().noquote() << gameDataLogLine(Step::ParseAndStorePakManifestJson, traceId) << "update pak manifest parse start"
                      << "httpStatus:" << response.httpStatus << "qtError:" << response.qtError
                      << "businessError:" << response.businessError << "responseBytes:" << response.body.size();
    if (!parseAndStorePakManifestJson(response, true, traceId)) {
        // Parsing locks this same mutex when it stores, and std::mutex is not recursive, so the
        // lock can be taken only after that call has returned.
        std::lock_guard<std::mutex> lock(pakManifestMutex);
        updatePakFiles.clear();
    }
}

// Answers in one of three ways. A stored list gives true at once, no list and no address gives
// false at once, and otherwise the callback waits for the download. In the first two cases the
// callback runs before this method returns, so a caller must be ready for it by then.
void NxSDKRequestSourceInfo::fetchUpdatePakManifestList(std::function<void(bool)> callback, const QString &traceId)
{
    if (!callback) {
        qInfo().noquote() << gameDataLogLine(Step::UpdatePakManifestFetch_CallbackAbsent, traceId)
                          << "update pak manifest fetch skipped: callback absent";
        return;
    }
    QString url;
    QString md5;
    bool queued = false;
    {
        // Looking at the list, queueing the callback and testing the in-flight flag form one step
        // under the lock. If three callers ask at once, the first sets the flag and goes on to
        // download, the other two only queue, and one download answers all three. Split up, two
        // callers could both find the flag clear.
        std::lock_guard<std::mutex> lock(pakManifestMutex);
        url = pakManifestUrl.trimmed();
        md5 = pakManifestMd5.trimmed();
        if (updatePakFiles.isEmpty() && !url.isEmpty()) {
            // Every caller that asks while the download runs hears its outcome once.
            pendingPakManifestCallbacks.append(callback);
            queued = true;
            if (pakManifestFetchInFlight)
                return;
            pakManifestFetchInFlight = true;
        }
    }
    if (!queued) {
        const bool cached = !getUpdatePakFiles().isEmpty();
        if (cached)
            qInfo().noquote() << gameDataLogLine(Step::UpdatePakManifestFetch_CacheHit, traceId)
                              << "update pak manifest list cache hit";
        else
            qWarning().noquote() << gameDataLogLine(Step::UpdatePakManifestFetch_CacheMissUrlAbsent, traceId)
                                 << "update pak manifest cache miss and URL absent";
        // The mutex is free again here, so the callback may ask this object for the list without
        // blocking on itself.
        callback(cached);
        return;
    }
    QString host;
    {
        std::lock_guard<std::mutex> lock(fastestCdnMutex);
        const auto main = fastestCdns.find(CdnType::MainPackage);
        if (main != fastestCdns.end())
            host = std::get<0>(main->second).trimmed();
    }
    // A full web address is used as it stands and needs no host. A relative one is joined to the
    // main package host, and without that host the result is empty, which is the failure handled
    // next.
    const QString fullUrl = isWebAddress(url) ? url : (host.isEmpty() ? QString() : joinedWithOneSlash(host, url));
    const QUrl relative(url);
    if (fullUrl.isEmpty()) {
        qWarning().noquote() << gameDataLogLine(Step::UpdatePakManifestFetch_UrlJoinFailed, traceId)
                             << "fetch update pak manifest failed, cannot join url"
                             << "relativeUrlPresent:" << !url.isEmpty() << "relativePath:" << relative.path()
                             << "cdnHost:" << QUrl(host).host() << "cdnPresent:" << !host.isEmpty();
        // By now the flag is set and other callers may have queued. Returning without this call
        // would leave the flag set, and every later request would join a download that never
        // started.
        completePakManifestFetch(false);
        return;
    }
    qInfo().noquote() << gameDataLogLine(Step::UpdatePakManifestFetch_Start, traceId)
                      << "fetch update pak manifest on demand, cache miss"
                      << "host:" << QUrl(fullUrl).host() << "relativePath:" << relative.path()
                      << "cdnHost:" << QUrl(host).host() << "md5Configured:" << !md5.isEmpty();
    const QPointer<NxSDKRequestSourceInfo> guard(this);
    DownloadFileWhetherSignOrNot(
        traceId, fullUrl, this,
        [guard, traceId](const NetworkResponse &response) {
            if (!guard)
                return;
            // The list has to be stored before it is looked at below. What the waiting callers
            // hear depends on the list, not on parsing, so a readable manifest with no files
            // reports false.
            guard->onGetGameDataFullManifestJson(response, traceId);
            const bool filled = !guard->getUpdatePakFiles().isEmpty();
            qInfo().noquote() << gameDataLogLine(filled ? Step::UpdatePakManifestFetch_ListNonEmpty
                                                        : Step::UpdatePakManifestFetch_ListEmpty,
                                                 traceId)
                              << (filled ? "update pak manifest fetch result: nonempty list"
                                         : "update pak manifest fetch result: empty list");
            guard->completePakManifestFetch(filled);
        },
        md5);
}

// Ends a fetch, whether it ran or could not start. Clearing the flag and emptying the queue happen
// under one lock, so a request that comes later starts a fetch of its own instead of joining one
// that has already given its answers.
void NxSDKRequestSourceInfo::completePakManifestFetch(bool filled)
{
    QList<std::function<void(bool)>> waiting;
    {
        std::lock_guard<std::mutex> lock(pakManifestMutex);
        pakManifestFetchInFlight = false;
        waiting.swap(pendingPakManifestCallbacks);
    }
    // The callbacks run from a local list with the mutex released. One that calls
    // fetchUpdatePakManifestList again would otherwise block on the lock, and its new entry goes
    // into the member queue, not into the list being walked.
    for (const std::function<void(bool)> &callback : waiting)
        callback(filled);
}
