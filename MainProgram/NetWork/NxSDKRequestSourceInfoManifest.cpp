// The package manifest of an install or update: fetched from the chosen content host, unwrapped
// when encrypted, read into the package download description, and handed to the preparation.
#include "NetWork/NxSDKRequestSourceInfo.h"

#include "GameEventSink.h"
#include "GameStateSource.h"
#include "NetWork/OpenApiAes.h"
#include "NetWork/RequestSourceLog.h"
#include "Report/DownloadEventReports.h"
#include "Report/UpdateEventReports.h"

#include "commontool/ByteCount.h"
#include "commontool/CommonSDKTools.h"
#include "platform/SafePath.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThreadPool>

#include <algorithm>
#include <stdexcept>

using Step = TraceLogEnum::RequestSourceInfoStep;

namespace {

// The one strategy that reads the delta part of the manifest. The comparison is exact, and any
// other text, an empty one included, takes the full package.
const QString kIncremental = QStringLiteral("INCREMENTAL");

// "size" as a byte count; -1 when it is there but no count (negative, fractional, beyond 64 bits).
qint64 sizeOf(const QJsonObject &object)
{
    // A size that is absent or null gives 0, which keeps it apart from the -1 of an unusable one.
    // chunkRefusal() turns both down, while readMainFiles() takes both as 0.
    const QJsonValue value = object.value(QStringLiteral("size"));
    if (value.isUndefined() || value.isNull())
        return 0;
    return ByteCount::fromJson(value).value_or(-1);
}

// Takes what follows the last slash of either kind: "host/a/b.zip" gives "b.zip". Text without a
// slash is returned whole, text ending in one gives an empty name, and a query part stays
// attached, as in "b.zip?x=1".
QString fileNameOfUrl(const QString &url)
{
    const qsizetype slash = std::max(url.lastIndexOf(QLatin1Char('/')), url.lastIndexOf(QLatin1Char('\\')));
    return slash < 0 ? url : url.mid(slash + 1);
}

// Tallies of odd entries for the one warning at the end of readChunks(). They refuse nothing
// themselves; that is left to chunkRefusal().
struct ChunkCounts
{
    int skippedEmptyObject = 0;
    int emptyUrl = 0;
    int emptyName = 0;
    int emptyMd5 = 0;
    int emptyFullMd5 = 0;
    int nonPositiveSize = 0;

    bool any() const
    {
        return skippedEmptyObject || emptyUrl || emptyName || emptyMd5 || emptyFullMd5 || nonPositiveSize;
    }
};

DownloadItem chunkOf(const QJsonObject &object, ChunkCounts &counts)
{
    DownloadItem item;
    item.url = object.value(QStringLiteral("url")).toString();
    item.filename = object.value(QStringLiteral("filename")).toString();
    // A chunk listed without a name is saved under the last part of its url. If the url is empty
    // too, the name stays empty and both tallies go up.
    if (item.filename.isEmpty())
        item.filename = fileNameOfUrl(item.url);
    item.path = object.value(QStringLiteral("path")).toString();
    item.md5 = object.value(QStringLiteral("md5")).toString();
    item.full_md5 = object.value(QStringLiteral("full_md5")).toString();
    item.size = sizeOf(object);
    // Each comparison adds 1 when it holds and 0 otherwise, so one chunk can raise several tallies
    // at once.
    counts.emptyUrl += item.url.isEmpty();
    counts.emptyName += item.filename.isEmpty();
    counts.emptyMd5 += item.md5.isEmpty();
    counts.emptyFullMd5 += item.full_md5.isEmpty();
    counts.nonPositiveSize += item.size <= 0;
    return item;
}

// Why the chunk cannot be downloaded as listed; empty when it can. Its size must be a positive
// count (an empty or unreadable one would let any space check pass), and the name it is saved
// under must stay inside the download folder.
QString chunkRefusal(const DownloadItem &item)
{
    if (item.size <= 0)
        return QStringLiteral("chunk size is not a positive byte count: %1").arg(item.filename);
    if (!item.url.isEmpty() && !SafePath::isPlainName(item.filename))
        return QStringLiteral("chunk name is not a plain file name: %1").arg(item.filename);
    return QString();
}

// The chunks of the array into the description, their sizes added to totalBytes. The first
// chunk that cannot be carried out, or a total that does not fit, sets the refusal.
void readChunks(const QJsonArray &array, NxSDKDownloadInfoEx &info, QString &refusal, const QString &strategy,
                const QString &traceId)
{
    // After a refusal the loop goes on, so that the log covers the whole list, but totalBytes
    // stands still. Sizes 100, 50, -1 and 30 leave four chunks and a total of 150, with the third
    // chunk named in the refusal. The description is then incomplete and must not be used.
    ChunkCounts counts;
    for (const QJsonValue &value : array) {
        // toObject() gives an empty object for a value of another type, so a stray number or text
        // in the array is skipped and counted like an empty entry.
        const QJsonObject object = value.toObject();
        if (object.isEmpty()) {
            ++counts.skippedEmptyObject;
            continue;
        }
        const DownloadItem item = chunkOf(object, counts);
        if (info.firstChunkName.isEmpty() && !item.filename.isEmpty())
            info.firstChunkName = item.filename;
        info.chunks.append(item);
        // Keeps the first reason found; without it a later good chunk would overwrite the refusal
        // with an empty text and the list would pass.
        if (!refusal.isEmpty())
            continue;
        refusal = chunkRefusal(item);
        // The sum comes back empty when it does not fit into 64 bits. For a chunk already refused
        // over its size the result does not matter, because the lines below look at the refusal
        // first.
        const std::optional<qint64> total = ByteCount::sum(info.totalBytes, item.size);
        if (refusal.isEmpty() && !total)
            refusal = QStringLiteral("chunk sizes add up beyond a 64-bit byte count");
        // With the refusal still empty here, total is known to hold a value, since the line above
        // sets the refusal when it does not. That order makes the dereference valid.
        if (refusal.isEmpty())
            info.totalBytes = *total;
    }
    qInfo().noquote() << gameDataLogLine(Step::DownLoadManifest_ZipChunksSummary, traceId) << "ZIP chunks summary"
                      << "strategy:" << strategy << "input:" << array.size() << "appended:" << info.chunks.size()
                      << "totalBytes:" << info.totalBytes;
    if (array.isEmpty() || counts.any())
        qWarning().noquote() << gameDataLogLine(Step::DownLoadManifest_ZipChunksAnomalies, traceId)
                             << "ZIP chunks anomalies"
                             << "empty:" << array.isEmpty() << "skippedEmptyObject:" << counts.skippedEmptyObject
                             << "emptyUrl:" << counts.emptyUrl << "emptyName:" << counts.emptyName
                             << "emptyMd5:" << counts.emptyMd5 << "emptyFullMd5:" << counts.emptyFullMd5
                             << "nonPositiveSize:" << counts.nonPositiveSize;
    if (!refusal.isEmpty())
        qWarning().noquote() << gameDataLogLine(Step::DownLoadManifest_ZipChunksAnomalies, traceId)
                             << "download list refused:" << refusal;
}

// Appends to the list it is given and does not clear it, so an incremental manifest can gather its
// "added" and "modified" files in one list through two calls.
void readMainFiles(const QJsonArray &array, QList<NxSDKMainFile> &files, const QString &traceId)
{
    for (const QJsonValue &value : array) {
        const QJsonObject object = value.toObject();
        if (object.isEmpty())
            continue;
        NxSDKMainFile file;
        file.file_path = object.value(QStringLiteral("file_path")).toString();
        if (file.file_path.isEmpty()) {
            qWarning().noquote() << gameDataLogLine(Step::DownLoadManifest_ParseJsonError, traceId) << " file_path empty";
        } else {
            file.full_md5 = object.value(QStringLiteral("full_md5")).toString();
            // An unusable size of -1 is raised to 0 here and does not refuse the manifest. The
            // sizes of main files do not enter totalBytes, which counts the chunks to download.
            file.size = std::max<qint64>(0, sizeOf(object));
        }
        files.append(file);
    }
}

QList<DeletedFileEntry> readDeleted(const QJsonArray &array, const QString &traceId)
{
    QList<DeletedFileEntry> deleted;
    for (const QJsonValue &value : array) {
        const QJsonObject object = value.toObject();
        DeletedFileEntry entry{object.value(QStringLiteral("file_path")).toString(),
                               object.value(QStringLiteral("full_md5")).toString()};
        // An entry without a path names no file to delete, so it is logged and left out.
        if (entry.file_path.isEmpty()) {
            qInfo().noquote() << gameDataLogLine(Step::DownLoadManifest_ParseJsonError, traceId)
                              << " exist empty deletedItem fileName";
            continue;
        }
        deleted.append(entry);
    }
    return deleted;
}

// This and array() below give an empty result for a missing key or a value of the wrong type.
// Lookups can therefore be nested without checks between them, and a manifest without "delta_zip"
// simply reads as having no chunks.
QJsonObject member(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toObject();
}

QJsonArray array(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toArray();
}

} // namespace

// Turns the manifest into a description without touching the shared game data. The caller has to
// look at refusal first, because the chunks and files are filled in even when the list was turned
// down.
NxSDKRequestSourceInfo::PackageManifest NxSDKRequestSourceInfo::readPackageManifest(const QJsonObject &manifest,
                                                                                    const QString &strategy,
                                                                                    const QString &traceId)
{
    PackageManifest read;
    // The delta manifest spreads its parts over four places, and only this branch fills the
    // deleted files; for a full package that list stays empty.
    if (strategy == kIncremental) {
        readChunks(array(member(manifest, "delta_zip"), "chunks"), read.info, read.refusal, strategy, traceId);
        readMainFiles(array(manifest, "added"), read.info.mainFiles, traceId);
        readMainFiles(array(manifest, "modified"), read.info.mainFiles, traceId);
        read.deleted = readDeleted(array(manifest, "deleted"), traceId);
        return read;
    }
    const QJsonObject full = member(manifest, "full_package");
    const QJsonArray chunks = array(full, "chunks");
    // Without chunks the full package is not read further: the main files are skipped as well, and
    // refusal stays empty because no single chunk was turned down.
    if (chunks.isEmpty()) {
        qWarning().noquote() << gameDataLogLine(Step::DownLoadManifest_ZipChunksEmpty, traceId)
                             << " parse mainPackage fail, mainPackage is empty; ZIP chunks empty"
                             << "strategy:" << strategy << "input:" << 0 << "appended:" << 0;
        return read;
    }
    readChunks(chunks, read.info, read.refusal, strategy, traceId);
    readMainFiles(array(full, "files"), read.info.mainFiles, traceId);
    return read;
}

// Starts the fetch and returns; the reply goes to onGetPackageDownloadManifest() if this object
// still exists by then. A network error is only logged in the callback and passed on, so that all
// failures are answered in one place.
void NxSDKRequestSourceInfo::downloadManifest(const QString &url, const QString &md5, const QString &traceId)
{
    qInfo().noquote() << gameDataLogLine(Step::DownLoadManifest_GetData, traceId) << "begin download jsonCdnUrl full url "
                      << url << "veld" << CommonSDKTools::udid();
    const QPointer<NxSDKRequestSourceInfo> guard(this);
    DownloadFileWhetherSignOrNot(
        traceId, url, this,
        [guard, traceId](const NetworkResponse &response) {
            if (!guard)
                return;
            if (response.qtError != 0)
                qWarning().noquote() << gameDataLogLine(Step::DownLoadManifest_Failed, traceId)
                                     << "Network request failed: " << response.qtError << " reply content "
                                     << QString::fromUtf8(response.body);
            guard->onGetPackageDownloadManifest(response, traceId);
        },
        md5);
}

// The manifest object of a reply body: the body itself, or its decrypted "encryptData".
bool NxSDKRequestSourceInfo::openPackageManifest(const QByteArray &body, QJsonObject *manifest, const QString &traceId)
{
    // One error object serves both parses; the second overwrites it, so each log line shows the
    // error of its own step. The output manifest is written only on the paths that return true.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qWarning().noquote() << gameDataLogLine(Step::DownLoadManifest_Failed, traceId) << " parse gameDoc json fail"
                             << error.errorString();
        return false;
    }
    const QJsonObject outer = document.object();
    // The presence of the key alone marks a wrapped manifest. A body without it is taken as the
    // manifest itself, unless the object is empty and so has nothing to read.
    if (!outer.contains(QStringLiteral("encryptData"))) {
        if (outer.isEmpty()) {
            qInfo().noquote() << gameDataLogLine(Step::DownLoadManifest_Failed, traceId) << " parse encryptData fail";
            return false;
        }
        *manifest = outer;
        return true;
    }
    QByteArray plain;
    // decryptOpenApiText() reports failure by throwing. It is turned into a false here, so the
    // caller treats a body that cannot be decrypted like one that cannot be parsed.
    try {
        plain = decryptOpenApiText(outer.value(QStringLiteral("encryptData")).toString());
    } catch (const std::exception &failure) {
        qInfo().noquote() << gameDataLogLine(Step::DownLoadManifest_Failed, traceId) << " decrypt failed "
                          << failure.what();
        return false;
    }
    qInfo().noquote() << gameDataLogLine(Step::DownLoadManifest_RespondedDecryptedData, traceId) << "encryptData data ";
    const QJsonDocument inner = QJsonDocument::fromJson(plain, &error);
    if (error.error != QJsonParseError::NoError || !inner.isObject()) {
        qWarning().noquote() << gameDataLogLine(Step::DownLoadManifest_Failed, traceId) << " parse decrypted json error"
                             << error.errorString();
        return false;
    }
    *manifest = inner.object();
    return true;
}

// Takes the reply from bytes to a prepared download in a fixed order: network error, unwrapping,
// reading, storing, reporting, then the preparation on a pool thread. Each failure returns before
// the store, so the game data keeps what it held before this manifest.
void NxSDKRequestSourceInfo::onGetPackageDownloadManifest(const NetworkResponse &response, const QString &traceId)
{
    qInfo().noquote() << "[gamedata]: onGetPackageDownloadManifest";
    const std::shared_ptr<GameStateSource> game = gameState();
    if (response.qtError != 0) {
        // A business error takes precedence over the network one. Otherwise the network code is
        // moved up by 20, so a qtError of 3 is shown as 23 and cannot be mistaken for the 3 used
        // below for an unusable manifest.
        const int code = response.businessError != 0 ? response.businessError : response.qtError + 20;
        const int scene = sceneOf(game->statebeforeDeviceChecking());
        qInfo().noquote() << gameDataLogLine(Step::DownLoadManifest_Failed, traceId)
                          << " : download game json failed error " << code << " scene" << scene;
        // Scene 0 gets no dialog: the failure is only logged.
        if (scene == 0) {
            qInfo().noquote() << "[gamedata] : download game info json get failed secen is " << scene;
            return;
        }
        showFetchingResourceFailedDialog(code,
                                         response.httpStatus == 403 ? tr("Download_url_error")
                                                                    : tr("Please check network and then retry"),
                                         analysisFailureAction(scene, traceId));
        return;
    }
    qInfo().noquote() << gameDataLogLine(Step::DownLoadManifest_Responded, traceId)
                      << "download game info json get responded data success";
    QJsonObject manifest;
    if (!openPackageManifest(response.body, &manifest, traceId)) {
        qInfo().noquote() << gameDataLogLine(Step::DownLoadManifest_ShowFailView, traceId)
                          << " onGetPackageDownloadManifest parse json error ";
        // The action holds the event sink and the trace id but not this object, so it does not
        // depend on it when the dialog calls it later.
        showFetchingResourceFailedDialog(3, tr("Please check network and then retry"), [events = gameEvents(), traceId] {
            events->processEvent(UpdateEvent::UserFetchingResourceDiffFailedStopDonwload, traceId);
        });
        return;
    }
    QString strategy;
    {
        // The strategy is copied out under the lock, so that reading a long manifest does not hold
        // up others who need the game data.
        std::lock_guard<std::mutex> lock(gameDataMutex);
        strategy = gameDataInfo.updateStrategyType;
    }
    const PackageManifest read = readPackageManifest(manifest, strategy, traceId);
    if (!read.refusal.isEmpty()) {
        // A list that cannot be carried out is a manifest that cannot be used: the player
        // hears of it as of any other bad manifest, and nothing of it is kept.
        qInfo().noquote() << gameDataLogLine(Step::DownLoadManifest_ShowFailView, traceId)
                          << " onGetPackageDownloadManifest parse json error " << read.refusal;
        showFetchingResourceFailedDialog(3, tr("Please check network and then retry"), [events = gameEvents(), traceId] {
            events->processEvent(UpdateEvent::UserFetchingResourceDiffFailedStopDonwload, traceId);
        });
        return;
    }
    {
        // Both fields are set under one lock, so whoever reads them under the same mutex does not
        // see the deleted files of one manifest beside the chunks of another.
        std::lock_guard<std::mutex> lock(gameDataMutex);
        gameDataInfo.deletedFiles = read.deleted;
        gameDataInfo.downloadInfo = read.info;
    }
    const GameResourceState before = game->statebeforeDeviceChecking();
    if (before == GameResourceState::UpdateGame) {
        const QString installed = game->curGamePackageVersion();
        const QString latest = game->latestGamePackageVersion();
        // Whole mebibytes, rounded down by the integer divisions: 1572864 bytes are reported as 1,
        // and anything below 1048576 as 0.
        const qint64 mib = read.info.totalBytes / 1024 / 1024;
        // No installed version means a first download, which has its own start report; otherwise
        // the start counts as an update from the installed version to the latest.
        if (installed.isEmpty())
            reportDownloadProgressDownloadStart(installed, latest, mib);
        else
            reportUpdateEvent(QStringLiteral("update_progress"), QStringLiteral("update_start"), installed, latest, mib);
    }
    // The host map is copied under its own mutex, which is released before the task starts, so the
    // preparation works on a fixed copy.
    FastestCdnMap hosts;
    {
        std::lock_guard<std::mutex> lock(fastestCdnMutex);
        hosts = fastestCdns;
    }
    const int scene = sceneOf(before);
    const int stateBefore = int(before);
    // Both flags are read here, before the task is queued, so a change made while it waits in the
    // pool does not affect this preparation.
    const bool resumeMajor = supportResumeMajorFlag.load();
    const bool resumePak = supportResumePakFlag.load();
    // The preparation runs on a pool thread, so this handler returns without waiting for it.
    // Everything it is given is captured by value, since the locals and the reference to the trace
    // id end with this call.
    QThreadPool::globalInstance()->start([this, resumeMajor, resumePak, scene, stateBefore, hosts, traceId] {
        prepareDownload(resumeMajor, resumePak, scene, stateBefore, hosts, traceId);
    });
}
