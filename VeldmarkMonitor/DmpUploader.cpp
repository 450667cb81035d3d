#include "DmpUploader.h"

#include "platform/FileClaim.h"
#include "platform/PlatformFiles.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <limits>

namespace {

const QString kDumpPattern = QStringLiteral("*.dmp");
const QString kClaimSuffix = QStringLiteral(".uploading");
const QString kRenamedPrefix = QStringLiteral("Rename_");
const QString kMarkFile = QStringLiteral("com.nimbrel.sdk.logs/CrashTimestamp.ini");
// Qt names a network manager's request thread "QNetworkAccessManager thread"; the kernel keeps
// the first 15 characters.
constexpr char kNetworkThreadName[] = "QNetworkAccessM";
constexpr int kNetworkThreadEndMs = 2000;

// The folder's dumps, newest modification first.
QFileInfoList dumpsNewestFirst(const QString &folder)
{
    return QDir(folder).entryInfoList({kDumpPattern}, QDir::Files, QDir::Time);
}

// The kernel ids of this process's threads that carry a network manager's thread name.
QSet<QString> networkThreads()
{
    QSet<QString> found;
    const QString tasks = QStringLiteral("/proc/self/task/");
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + task + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith(kNetworkThreadName))
            found.insert(task);
    }
    return found;
}

// Waits until one of the threads has left the process; false when the time ran out first.
bool waitForOneToEnd(const QSet<QString> &threads, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (networkThreads().contains(threads)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(1);
    }
    return true;
}

} // namespace

DmpUploader::DmpUploader(QObject *parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
{
}

DmpUploader::~DmpUploader()
{
    if (!m_sentRequest)
        return;
    // The manager's destructor stops its request thread but returns once the thread's event
    // loop has ended, before the thread has run its thread-exit handlers, where OpenSSL frees
    // the thread's random generators and error queue. A monitor ends right after its uploader,
    // and a process that exits in that window runs OpenSSL's exit clean-up under the running
    // thread, whose OpenSSL state is then lost. So the uploader waits for the thread to leave;
    // of the manager threads alive now, the one that leaves is this manager's.
    const QSet<QString> before = networkThreads();
    delete m_network;
    m_network = nullptr;
    if (!before.isEmpty() && !waitForOneToEnd(before, kNetworkThreadEndMs))
        qWarning() << "[DmpUploader] The network thread has not ended after" << kNetworkThreadEndMs << "ms";
}

// ---- The two scan cycles ----

void DmpUploader::scanAndUpload(const QDateTime &processStartTime)
{
    const QStringList dumps = collectNewDumps(processStartTime);
    if (dumps.isEmpty()) {
        qInfo() << "[DmpUploader] No new dmp files found";
        emit uploadComplete(0, 0);
        return;
    }
    startCycle(dumps);
}

void DmpUploader::scanAndUploadAll()
{
    if (pendingUploads > 0) {
        qInfo() << "[DmpUploader] Previous upload cycle still in progress, skipping";
        return;
    }
    const QStringList dumps = collectAllDumps();
    if (dumps.isEmpty()) {
        emit uploadComplete(0, 0);
        return;
    }
    startCycle(dumps);
}

void DmpUploader::startCycle(const QStringList &dumps)
{
    qInfo().noquote() << "[DmpUploader] Found" << dumps.size() << "dmp files to upload";
    pendingUploads = qint32(dumps.size());
    successCount = 0;
    failCount = 0;
    completeEmitted = false;
    m_cycleUploaded.clear();
    m_cycleNotUploaded.clear();
    for (const QString &path : dumps)
        uploadOne(path);
}

// ---- Collecting ----

QStringList DmpUploader::collectNewDumps(const QDateTime &processStartTime)
{
    if (!QDir(dmpDir).exists())
        return {};
    recoverStaleClaims(dmpDir);
    const QDateTime threshold = processStartTime.addSecs(-kNewDumpSlackSeconds);
    QStringList dumps;
    for (const QFileInfo &entry : dumpsNewestFirst(dmpDir)) {
        if (entry.lastModified() >= threshold && isAfterCrashTimestamp(entry))
            dumps.append(entry.absoluteFilePath());
    }
    return dumps;
}

QStringList DmpUploader::collectAllDumps()
{
    if (!QDir(dmpDir).exists())
        return {};
    QStringList folders;
    for (const QFileInfo &sub : QDir(dmpDir).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted))
        folders.append(sub.absoluteFilePath());
    folders.append(QDir(dmpDir).absolutePath());

    QStringList dumps;
    for (const QString &folder : std::as_const(folders)) {
        recoverStaleClaims(folder);
        for (const QFileInfo &entry : dumpsNewestFirst(folder)) {
            if (!entry.fileName().startsWith(kRenamedPrefix, Qt::CaseSensitive) && isAfterCrashTimestamp(entry))
                dumps.append(entry.absoluteFilePath());
        }
    }
    return dumps;
}

void DmpUploader::recoverStaleClaims(const QString &folder)
{
    const QFileInfoList claims = QDir(folder).entryInfoList({kDumpPattern + kClaimSuffix}, QDir::Files, QDir::Unsorted);
    for (const QFileInfo &claim : claims) {
        // The age is read again once the lock is held: a listing taken earlier may be older
        // than the claim now in the folder. Never over an existing plain name: that dump is a
        // newer one, and the claim stays.
        const QString claimedPath = claim.absoluteFilePath();
        if (FileClaim::recoverAbandoned(claimedPath, claimedPath.chopped(kClaimSuffix.size()), kStaleClaimSeconds))
            qInfo().noquote() << "[DmpUploader] Recovered stale upload:" << claim.fileName();
    }
}

// ---- The crash timestamp mark ----

QString DmpUploader::crashLogFolder() const
{
    if (!logDir.isEmpty())
        return logDir;
    if (!dmpDir.isEmpty())
        return QDir::cleanPath(QDir::fromNativeSeparators(dmpDir) + QStringLiteral("/../Logs"));
    return {};
}

QString DmpUploader::crashTimestampPath() const
{
    const QString folder = crashLogFolder();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + kMarkFile;
}

qint64 DmpUploader::dumpFileTime(const QFileInfo &file)
{
    const QDateTime born = file.birthTime();
    return (born.isValid() ? born : file.lastModified()).toSecsSinceEpoch();
}

bool DmpUploader::isAfterCrashTimestamp(const QFileInfo &file) const
{
    if (!gameCrashMode)
        return true;
    return dumpFileTime(file) > readCrashTimestamp();
}

qint64 DmpUploader::readCrashTimestamp() const
{
    const QString path = crashTimestampPath();
    if (path.isEmpty())
        return 0;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    bool ok = false;
    const qint64 value = file.readAll().trimmed().toLongLong(&ok);
    return ok ? value : 0;
}

void DmpUploader::writeCrashTimestamp(qint64 seconds) const
{
    const QString path = crashTimestampPath();
    if (seconds <= 0 || path.isEmpty() || seconds < readCrashTimestamp())
        return;
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Replaced as a whole: a scan in another process never reads a half-written mark as 0.
    PlatformFiles::replaceFileAtomically(path, QByteArray::number(seconds));
}

qint64 DmpUploader::cycleMark() const
{
    qint64 bound = std::numeric_limits<qint64>::max();
    for (qint64 time : m_cycleNotUploaded)
        bound = std::min(bound, time);
    qint64 mark = 0;
    for (qint64 time : m_cycleUploaded) {
        if (time < bound)
            mark = std::max(mark, time);
    }
    return mark;
}
