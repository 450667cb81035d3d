/*
 * Collects finished log records and crash dumps from two folders under the base directory and key,
 * posts each file to the log service as a two-part form and deletes it once the service accepts
 * it. Both routes claim a file by renaming it, build encrypted metadata, and meet in one function
 * that creates the request. Logs can go asynchronously or in a blocking run that spins nested
 * event loops; dumps go only asynchronously, under a file lock held until the reply ends. The set
 * of in-flight paths ties the routes together: a path enters it when taken and must leave it on
 * every way out. Key, language and base directory have to be set before an upload starts, because
 * paths and metadata are built from them at each use.
 */
#include "log/NxSDKLogReport.h"

#include "commontool/CommonSDKTools.h"
#include "commontool/ServiceTls.h"
#include "commontool/UserIpCache.h"
#include "dctool/AesManager.h"
#include "groundkit_settings.h"
#include "log/UploadLoggerWorker.h"
#include "platform/FileClaim.h"
#include "platform/PlatformFiles.h"
#include "platform/ProcessTable.h"
#include "sys_info/CpuInfo.h"
#include "sys_info/GpuDriverChecker.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSysInfo>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <exception>
#include <string>
#include <vector>

#include <cerrno>
#include <cstring>

namespace {

const QString kLogPath = QStringLiteral("/logservice/v4");
const QString kDumpPath = QStringLiteral("/crash/crashreport/v2");
// Appended after the extension: "a.dmp" becomes "a.dmp.uploading", which the "*.dmp" pattern no
// longer matches, so a claimed dump can only turn up in the separate scan for claims.
const QString kClaimSuffix = QStringLiteral(".uploading");
// Floor for the whole blocking run and again for the wait on each single file.
constexpr int kMinBudgetMs = 1000;

// Trimmed so that a setting of nothing but spaces counts as not configured.
QString setting(const std::string &value)
{
    return QString::fromStdString(value).trimmed();
}

// One cache for the process, built at first use and shared by all report objects, which is why the
// static invalidation call reaches it.
UserIpCache &reportIpCache()
{
    static UserIpCache cache(UserIpCache::probeLocalIpv4Address, UserIpCache::systemClock);
    return cache;
}

// Gives a dump claim back, then drops its lock; when the rename fails the claimed file stays
// and a later scan takes it back once the claim is abandoned.
void giveClaimBack(const QString &claimedPath, const QString &dumpPath, FileClaim &claim)
{
    // The lock is still held during the rename, so no other process can recover the claim halfway.
    // A file that has appeared under the dump's old name meanwhile is not overwritten.
    QString error;
    if (!dumpPath.isEmpty() && !PlatformFiles::renameNoReplace(claimedPath, dumpPath, &error))
        qWarning() << "[NxSDKLogReport] could not give dump claim back:" << claimedPath << error;
    claim.release();
}

// The folder's regular files matching the pattern, in directory order.
QFileInfoList filesIn(const QString &folder, const QString &pattern)
{
    return QDir(folder).entryInfoList({pattern}, QDir::Files, QDir::Unsorted);
}

// Creates a missing folder; true when it existed already.
bool folderExists(const QString &folder)
{
    if (QDir(folder).exists())
        return true;
    qDebug() << "Directory does not exist:" << folder;
    QDir().mkpath(folder);
    // A folder created just now has nothing to upload, so callers take false as "return an empty
    // list".
    return false;
}

} // namespace

NxSDKLogReport::NxSDKLogReport(QObject *parent)
    : QObject(parent)
    , m_networkAccessManager(new QNetworkAccessManager(this))
{
}

NxSDKLogReport::~NxSDKLogReport()
{
    qInfo() << "[NxSDKLogReport] release";
    // Deleted here and not left to the QObject destructor, so the replies it owns go while the
    // members of this object still exist.
    delete m_networkAccessManager;
}

void NxSDKLogReport::SetKey(const QString &key)
{
    // Names the folder below the base directory for both logs and dumps. It must match the key
    // given to the logger, whose upload records are looked for there.
    m_key = key;
}

void NxSDKLogReport::SetLang(const QString &lang)
{
    m_lang = lang;
}

void NxSDKLogReport::SetLogBaseDir(const QString &dir)
{
    m_logBaseDir = dir;
}

void NxSDKLogReport::invalidateUserIpCache()
{
    reportIpCache().invalidate();
}

void NxSDKLogReport::startInit()
{
    // Both calls only start posts. The results arrive in the finished handlers, so the thread has
    // to go on running its event loop.
    reportCrashDmp();
    reportLog();
}

QString NxSDKLogReport::serviceUrl(const QString &path) const
{
    // An empty result is the callers' sign to leave files untouched: they ask before collecting,
    // so nothing is renamed or claimed while there is no service to send it to.
    const QString host = setting(groundkit::settings::logServiceHost());
    const QUrl url(QStringLiteral("https://") + host + path);
    if (host.isEmpty() || !url.isValid() || url.host().isEmpty()) {
        // The flag is shared by all objects and both paths, and exchange() lets exactly one caller
        // through, so the warning appears once per process.
        static std::atomic<bool> told{false};
        if (!told.exchange(true))
            qWarning() << "[LogReport] log service not configured (logServiceHost): logs and dumps stay on disk";
        return QString();
    }
    return url.toString();
}

QString NxSDKLogReport::uploadDir() const
{
    // Base "/data/logs" and key "k" give "/data/logs/k/Upload", the folder the logger describes
    // for its upload records.
    return QDir::toNativeSeparators(m_logBaseDir + QDir::separator() + m_key + QDir::separator()
                                    + QStringLiteral("Upload"));
}

QString NxSDKLogReport::dumpDir() const
{
    return QDir::toNativeSeparators(m_logBaseDir + QDir::separator() + m_key + QDir::separator()
                                    + QStringLiteral("dmps"));
}

// ---- Log files ----

QStringList NxSDKLogReport::getLogFiles()
{
    // Two kinds of file are taken: those already renamed by an earlier run that did not get them
    // accepted, and closed ".log" files renamed now. The returned paths are the names after
    // renaming.
    const QString folder = uploadDir();
    if (!folderExists(folder))
        return {};
    // The cap counts directory entries before any are sorted out, so skipped files use up places
    // too. Of 130 entries, 30 wait for a later scan, and which ones is not decided by age.
    QFileInfoList entries = filesIn(folder, QStringLiteral("*.*"));
    if (entries.size() > kMaxLogEntriesPerScan)
        entries.resize(kMaxLogEntriesPerScan);
    // Gathered first so that the check for open files runs once over the whole list and not once
    // per file.
    QStringList logs;
    for (const QFileInfo &entry : std::as_const(entries)) {
        if (UploadLoggerWorker::isUnfinishedLogName(entry.fileName()))
            logs.append(entry.absoluteFilePath());
    }
    // The upload worker writes into a ".log" file it holds open. Windows refuses to rename such a
    // file; Linux would rename it under the writer, and its later records would go into a file
    // that is sent and deleted meanwhile. So an open file is left for a later run.
    const QSet<QString> heldOpen = ProcessTable::heldOpen(logs);
    QStringList taken;
    for (const QFileInfo &entry : std::as_const(entries)) {
        const QString name = entry.fileName();
        const QString path = entry.absoluteFilePath();
        // Any letter case: a claimed A.LOG becomes A.LOGbackup and must be found again.
        if (name.contains(QLatin1String("logbackup"), Qt::CaseInsensitive)) {
            // A renamed file whose upload failed comes back here; one whose upload this object
            // still has pending is passed over.
            if (!m_inFlight.contains(path))
                taken.append(path);
            continue;
        }
        if (!UploadLoggerWorker::isUnfinishedLogName(name) || heldOpen.contains(path))
            continue;
        // The listed name is no longer valid after this call, so only the returned one is kept; an
        // empty result leaves the entry out.
        const QString target = UploadLoggerWorker::renameToFinished(path);
        if (!target.isEmpty())
            taken.append(target);
    }
    // Marked before control can return to an event loop. Each path has to be unmarked later by its
    // sender or by the timeout branch of the blocking run, or this object would never collect it
    // again.
    for (const QString &path : std::as_const(taken))
        m_inFlight.insert(path);
    return taken;
}

void NxSDKLogReport::reportLog()
{
    if (serviceUrl(kLogPath).isEmpty())
        return;
    const QStringList files = getLogFiles();
    qDebug() << "[LogReport]" << "log files:" << files;
    for (const QString &path : files)
        sendLogFileToServer(path);
}

bool NxSDKLogReport::reportLogSync(int ms)
{
    if (serviceUrl(kLogPath).isEmpty())
        return false;
    const QStringList files = getLogFiles();
    qInfo() << "[LogReport]" << "sync log files size:" << files.size();
    // A call with 200 works with 1000. With 5000, a first file that takes 3000 leaves 2000 for the
    // next.
    const qint64 budget = std::max(ms, kMinBudgetMs);
    QElapsedTimer elapsed;
    elapsed.start();
    bool allAccepted = true;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const qint64 remaining = budget - elapsed.elapsed();
        if (remaining <= 0) {
            qWarning() << "[LogReport] sync upload total timeout, stop remaining files";
            // Files from i onwards were never handed to a sender, so their marks are cleared here;
            // they keep their renamed form and the next collection finds them.
            for (qsizetype j = i; j < files.size(); ++j)
                m_inFlight.remove(files.at(j));
            return false;
        }
        // A refused file does not end the run. The remaining files are still tried, and only the
        // result turns false.
        if (!sendLogFileToServerSync(files.at(i), int(remaining)))
            allAccepted = false;
    }
    // Files that an asynchronous upload of this process is sending were passed over above; the
    // upload is complete only when they have arrived too.
    if (!m_asyncLogPosts.isEmpty() && !waitForAsyncLogPosts(budget - elapsed.elapsed()))
        allAccepted = false;
    return allAccepted;
}

bool NxSDKLogReport::waitForAsyncLogPosts(qint64 ms)
{
    // A post started by an earlier call on this thread can still have its start queued here.
    // A nested loop run from inside a queued call did not always deliver it (about one wait in
    // six stalled for its whole budget with Qt 6.4), so what is queued is delivered first.
    QCoreApplication::sendPostedEvents();
    // A snapshot of the posts running now. Posts started while the nested loop spins are not
    // waited for, so the wait cannot be extended by new work.
    const QStringList watched = m_asyncLogPosts.keys();
    QDeadlineTimer deadline(std::max<qint64>(0, ms), Qt::PreciseTimer);
    auto running = [this, &watched] {
        QList<QNetworkReply *> replies;
        for (const QString &path : watched) {
            // Null both for a post whose handler has already removed its entry and for a reply
            // that was deleted, so either kind drops out of the wait.
            if (QNetworkReply *reply = m_asyncLogPosts.value(path))
                replies.append(reply);
        }
        return replies;
    };
    // Any one reply ends the inner loop, so the list is rebuilt each round: of three running
    // posts, the first to finish leaves two for the next round, all against the same deadline.
    for (QList<QNetworkReply *> replies = running(); !replies.isEmpty(); replies = running()) {
        if (deadline.hasExpired()) {
            qWarning() << "[LogReport] sync upload total timeout, uploads still running:"
                       << replies.size();
            return false;
        }
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        // Connected after the reply's own handler, which forgets the post first.
        for (QNetworkReply *reply : std::as_const(replies))
            connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        timer.start(int(std::max<qint64>(1, deadline.remainingTime())));
        loop.exec();
    }
    // An accepted file is deleted; a refused one stays for the next run.
    return std::none_of(watched.begin(), watched.end(),
                        [](const QString &path) { return QFileInfo::exists(path); });
}

void NxSDKLogReport::sendLogFileToServer(const QString &path)
{
    // Metadata is built afresh for each file, and the service address is looked up again.
    QNetworkReply *reply = startMultipartReport(serviceUrl(kLogPath), path, buildMetadata());
    // Nothing was posted, so no handler will ever clear the mark. The file stays on disk and the
    // next collection may take it.
    if (!reply) {
        m_inFlight.remove(path);
        return;
    }
    m_asyncLogPosts.insert(path, reply);
    // With this object as the context, the handler is dropped when the object is destroyed.
    connect(reply, &QNetworkReply::finished, this, [this, reply, path] {
        reply->readAll();
        m_inFlight.remove(path);
        m_asyncLogPosts.remove(path);
        // Only error() decides; the reply's body is read and dropped. Qt reports HTTP statuses
        // from 400 up as errors, so a refusal by the service keeps the file just as a broken
        // connection does.
        if (reply->error() == QNetworkReply::NoError)
            QFile::remove(path);
        else
            qWarning() << "[LogReport] upload failed, kept for the next run:" << QFileInfo(path).fileName()
                       << reply->errorString();
        // Deferred because this code runs inside a signal of the reply itself.
        reply->deleteLater();
    });
}

bool NxSDKLogReport::sendLogFileToServerSync(const QString &path, int ms)
{
    // Blocks only this call: the nested loop below goes on delivering other events of the thread,
    // including the handlers of asynchronous posts and possibly another collection.
    QNetworkReply *reply = startMultipartReport(serviceUrl(kLogPath), path, buildMetadata());
    if (!reply) {
        m_inFlight.remove(path);
        return false;
    }
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    // A coarse timer may fire early and leave a sliver of budget for one more file.
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The floor applies per file: one started with 200 ms left still gets 1000, so the last file
    // can end after the run's total budget.
    timer.start(std::max(ms, kMinBudgetMs));
    if (!reply->isFinished())
        loop.exec();
    bool accepted = false;
    // The loop ends on the timer or on the reply, and this tells which one it was.
    if (reply->isFinished()) {
        reply->readAll();
        accepted = reply->error() == QNetworkReply::NoError;
        if (accepted)
            QFile::remove(path);
        else
            qWarning() << "[LogReport] sync upload failed, kept for the next run:" << QFileInfo(path).fileName()
                       << reply->errorString();
    } else {
        qWarning() << "[LogReport] sync upload timed out, kept for the next run:" << QFileInfo(path).fileName();
        // The file keeps its renamed form. The service may already have received it when the time
        // ran out, in which case a later run sends it a second time.
        reply->abort();
    }
    m_inFlight.remove(path);
    reply->deleteLater();
    return accepted;
}

QNetworkReply *NxSDKLogReport::startMultipartReport(const QString &url, const QString &path,
                                                    const QByteArray &metadata)
{
    if (url.isEmpty())
        return nullptr;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "[LogReport] cannot read log file:" << path;
        return nullptr;
    }
    // The whole file is held in memory and closed before the post, so no handle of this function
    // stands in the way of deleting it afterwards.
    const QByteArray body = file.readAll();
    file.close();
    QByteArray metadataPart;
    QByteArray bodyPart;
    // A log's content is encrypted, unlike that of a dump, which passes false here.
    if (!buildV4EncryptedParts(metadata, body, &metadataPart, &bodyPart, true))
        return nullptr;
    return post(url, metadataPart, QStringLiteral("file"), QFileInfo(path).fileName(), bodyPart);
}

// ---- Parts, metadata and the request ----

bool NxSDKLogReport::buildV4EncryptedParts(const QByteArray &metadata, const QByteArray &body,
                                           QByteArray *metadataOut, QByteArray *bodyOut,
                                           bool encryptBody) const
{
    if (!metadataOut || !bodyOut)
        return false;
    const std::string keyText = groundkit::settings::logServiceKey();
    const std::string ivText = groundkit::settings::logServiceIv();
    // Decoded only for its length check and for the front of each part; AesManager receives the
    // original text. An AES block has 16 bytes, which is 24 characters in base64, and an IV of any
    // other length ends the attempt.
    const QByteArray iv = QByteArray::fromBase64(QByteArray::fromStdString(ivText));
    if (iv.size() != 16)
        return false;
    // The service reads the IV from the front of each part, so it goes first.
    auto encryptedForm = [&](const AesManager &aes, const QByteArray &plain) {
        const std::vector<unsigned char> cipher = aes.encryptEx(plain.toStdString());
        // Returning nothing, and not a bare IV, lets the check at the end notice the failure.
        if (cipher.empty())
            return QByteArray();
        // A cipher of 32 bytes gives a part of 48: 16 for the IV, then the data. For the metadata,
        // base64 turns those 48 into 64 characters.
        return iv + QByteArray(reinterpret_cast<const char *>(cipher.data()), qsizetype(cipher.size()));
    };
    try {
        const AesManager aes(keyText, ivText);
        *metadataOut = encryptedForm(aes, metadata).toBase64();
        *bodyOut = encryptBody ? encryptedForm(aes, body) : body;
    } catch (const std::exception &error) {
        qWarning() << "[LogReport] encryption failed:" << error.what();
        return false;
    }
    // Also refuses an empty body that was not to be encrypted, so a dump of zero length is not
    // posted.
    return !metadataOut->isEmpty() && !bodyOut->isEmpty();
}

QByteArray NxSDKLogReport::buildMetadata() const
{
    const QByteArray gpus = QJsonDocument(GpuDriverChecker::instance()->getAllGpusInfoList(false))
                                .toJson(QJsonDocument::Compact);
    const QString appName = QStringLiteral("com.nimbral.vmlaunchervg_official");
    QJsonObject metadata;
    metadata.insert(QStringLiteral("bundle_name"), QStringLiteral("com.nimbral.vmlaunchervg"));
    metadata.insert(QStringLiteral("cpuabi"), cpuabi());
    metadata.insert(QStringLiteral("ip"), userip());
    metadata.insert(QStringLiteral("lang"), m_lang);
    metadata.insert(QStringLiteral("udid"), udid());
    metadata.insert(QStringLiteral("uid"), udid());
    metadata.insert(QStringLiteral("version"), QCoreApplication::applicationVersion());
    metadata.insert(QStringLiteral("platform"), QStringLiteral("PC"));
    metadata.insert(QStringLiteral("osVersion"), QSysInfo::prettyProductName());
    metadata.insert(QStringLiteral("appName"), appName);
    metadata.insert(QStringLiteral("app_index"), appName);
    metadata.insert(QStringLiteral("sourceMac"), getMacAddress() + QStringLiteral("--") + machineGuid());
    // Inserted as a string that contains JSON text, not as nested JSON, so a reader has to parse
    // this field a second time.
    metadata.insert(QStringLiteral("gpuInfoList"), QString::fromUtf8(gpus));
    return QJsonDocument(metadata).toJson(QJsonDocument::Compact);
}

QNetworkReply *NxSDKLogReport::post(const QString &url, const QByteArray &metadataPart,
                                    const QString &fieldName, const QString &fileName,
                                    const QByteArray &bodyPart)
{
    QNetworkRequest request{QUrl(url)};
    request.setRawHeader("User-Agent", "Mozilla/5.0");
    request.setRawHeader("X-App-Id", "veld");
    request.setSslConfiguration(ServiceTls::configuration());
    // Ends a stalled asynchronous post, which has no timer of its own here. Qt then aborts it and
    // finished arrives, so the in-flight mark is cleared and a dump's claim is given back.
    request.setTransferTimeout(kTransferTimeoutMs);

    auto *multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart metadata;
    metadata.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"metadata\""));
    metadata.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/plain"));
    metadata.setBody(metadataPart);
    multiPart->append(metadata);
    QHttpPart file;
    // Both arguments go into one arg() call, which replaces them in a single pass, so a "%1"
    // inside a file name stays as it is.
    file.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"%1\"; filename=\"%2\"").arg(fieldName, fileName));
    file.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
    file.setBody(bodyPart);
    multiPart->append(file);

    QNetworkReply *reply = m_networkAccessManager->post(request, multiPart);
    // The parts must live until the request has been sent. As a child of the reply, the form is
    // freed by the reply's deleteLater().
    multiPart->setParent(reply);
    return reply;
}

// ---- Crash dumps ----

void NxSDKLogReport::reportCrashDmp()
{
    if (serviceUrl(kDumpPath).isEmpty())
        return;
    // These names are not claimed yet. Each is claimed just before its own upload, and a dump that
    // another process took in between is skipped there.
    const QStringList dumps = getCrashDmpFiles();
    qDebug() << "[LogReport]" << "Crash dump files:" << dumps;
    for (const QString &dump : dumps)
        sendDumpFileToServer(dump);
}

QStringList NxSDKLogReport::getCrashDmpFiles()
{
    qDebug() << "[LogReport]" << "Get crash dump files";
    const QString folder = dumpDir();
    if (!folderExists(folder))
        return {};
    QStringList dumps;
    const QFileInfoList waiting = filesIn(folder, QStringLiteral("*.dmp"));
    for (const QFileInfo &entry : waiting) {
        // The limit covers both loops, with waiting dumps first: 7 of them leave room for 3
        // recovered claims, and 10 leave the claims for a later scan.
        if (dumps.size() >= kMaxDumpsPerScan)
            break;
        dumps.append(entry.absoluteFilePath());
    }
    const QFileInfoList claims = filesIn(folder, QStringLiteral("*.dmp") + kClaimSuffix);
    for (const QFileInfo &entry : claims) {
        if (dumps.size() >= kMaxDumpsPerScan)
            break;
        const QString claimedPath = entry.absoluteFilePath();
        // This object's own running uploads carry the same suffix and are no candidates for
        // recovery.
        if (m_inFlight.contains(claimedPath))
            continue;
        // Only a claim whose lock nobody holds, and whose age, read under that lock, is past
        // the limit: a listing taken earlier may be older than the claim now in the folder.
        const QString dumpPath = claimedPath.chopped(kClaimSuffix.size());
        if (FileClaim::recoverAbandoned(claimedPath, dumpPath, kStaleClaimSeconds)) {
            dumps.append(dumpPath);
            qInfo() << "[LogReport] Recovered stale upload:" << entry.fileName();
        }
    }
    return dumps;
}

void NxSDKLogReport::sendDumpFileToServer(const QString &dumpPath)
{
    const QString claimedPath = dumpPath + kClaimSuffix;
    // Locked for the whole upload and stamped before the rename, so the claim's age counts
    // from now and no other process ever takes it for an abandoned one while it runs.
    // A dump held, gone or already claimed belongs to another process; any other failure is
    // a fault of its own and says so.
    auto claim = std::make_shared<FileClaim>();
    // take() covers both lock and rename; on failure nothing is posted and the dump is left for
    // whoever holds it or for a later scan.
    if (!claim->take(dumpPath, claimedPath)) {
        const int error = claim->errorNumber();
        if (error == EWOULDBLOCK || error == ENOENT || error == EEXIST)
            qInfo() << "[NxSDKLogReport] Skip dump (already claimed by another process):" << dumpPath;
        else
            qWarning() << "[NxSDKLogReport] Skip dump (cannot claim it):" << dumpPath
                       << QString::fromLocal8Bit(std::strerror(error));
        return;
    }
    // The claim is passed as a shared pointer because it has to outlive this function: the
    // finished handler keeps a copy, and with it the lock, until the reply ends.
    startDmpFileReport(serviceUrl(kDumpPath), claimedPath, dumpPath, buildMetadata(), claim);
}

void NxSDKLogReport::startDmpFileReport(const QString &url, const QString &claimedPath,
                                        const QString &dumpPath, const QByteArray &metadata,
                                        const std::shared_ptr<FileClaim> &claim)
{
    // The service is given the dump's original name, without the claim suffix.
    const QString fileName = QFileInfo(dumpPath).fileName();
    QFile file(claimedPath);
    if (url.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        // Giving the claim back at once lets the next scan find the dump under its own name,
        // without waiting until the claim counts as abandoned.
        giveClaimBack(claimedPath, dumpPath, *claim);
        return;
    }
    const QByteArray body = file.readAll();
    file.close();
    QByteArray metadataPart;
    QByteArray bodyPart;
    if (!buildV4EncryptedParts(metadata, body, &metadataPart, &bodyPart, false)) {
        giveClaimBack(claimedPath, dumpPath, *claim);
        return;
    }
    QNetworkReply *reply = post(url, metadataPart, QStringLiteral("files"), fileName, bodyPart);
    // Marked under the claimed name, since that is the name a scan of this object would meet while
    // the post runs.
    m_inFlight.insert(claimedPath);
    connect(reply, &QNetworkReply::finished, this, [this, reply, claimedPath, dumpPath, claim] {
        reply->readAll();
        m_inFlight.remove(claimedPath);
        if (reply->error() == QNetworkReply::NoError) {
            // Deleted while the lock is still held. Released first, the claimed file would for a
            // moment look like an abandoned one to another process.
            QFile::remove(claimedPath);
            claim->release();
        } else {
            qWarning() << "[LogReport] dump upload failed, kept for the next run:"
                       << QFileInfo(dumpPath).fileName() << reply->errorString();
            giveClaimBack(claimedPath, dumpPath, *claim);
        }
        reply->deleteLater();
    });
}

// ---- Machine facts ----

QString NxSDKLogReport::cpuabi()
{
    // The processor is queried once per process, at the first upload, although the metadata is
    // rebuilt for each file.
    static const QString name = [] {
        const QString processor = CpuInfo().getCpuStaticInfo().processorName.trimmed();
        qInfo() << " cpu output" << processor;
        return processor;
    }();
    return name;
}

QString NxSDKLogReport::getMacAddress()
{
    return CommonSDKTools::getMacAddress();
}

QString NxSDKLogReport::machineGuid()
{
    return CommonSDKTools::machineGuid();
}

QString NxSDKLogReport::udid()
{
    return CommonSDKTools::udid();
}

QString NxSDKLogReport::userip()
{
    // Goes through the shared cache, so the metadata of several files can reuse one probed address
    // until the cache is invalidated.
    return reportIpCache().userip();
}
