// The log files' side of the upload: the start-up clean-up, the collection, the fingerprint of a
// collected set and the folders the upload works in.
#include "LogUpload/LogUploadManager.h"

#include "LauncherConstants.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <set>

namespace {

// One folder for the start-up clean-up: its path below the logs root and how many files may stay.
struct CleanupFolder
{
    const char *relative;
    int limit;
};

// The Upload folders have entries of their own because cleanupFolder() does not descend into
// subfolders.
constexpr CleanupFolder kCleanupFolders[] = {{"MainApp", 100}, {"MainApp/Upload", 500}, {"install", 100},
                                             {"install/Upload", 500}, {"update", 100}, {"Monitor", 100}};
// Read from each end of a file for its fingerprint hash.
constexpr qint64 kHashPartBytes = 512;

QStringList absolutePaths(const QDir &dir, const QStringList &names)
{
    QStringList paths;
    for (const QString &name : names)
        paths << dir.absoluteFilePath(name);
    return paths;
}

// Age goes first, then the count applies to what is left. With a limit of 100 and 130 files, 20 of
// them too old, the age pass leaves 110 and the count pass removes the 10 oldest of those.
void cleanupFolder(const QString &path, int limit, const QDate &cutoff)
{
    const QDir dir(path);
    if (!dir.exists())
        return;
    int ageDeleted = 0;
    int limitDeleted = 0;
    QFileInfoList survivors;
    for (const QFileInfo &file : dir.entryInfoList(QDir::Files)) {
        // Whole days are compared, so a file last written on the cutoff day itself stays.
        if (file.lastModified().date() < cutoff) {
            ageDeleted += QFile::remove(file.absoluteFilePath()) ? 1 : 0;
            continue;
        }
        survivors << file;
    }
    if (survivors.size() > limit) {
        // Newest first, which puts the files to drop at index limit and beyond.
        std::sort(survivors.begin(), survivors.end(), [](const QFileInfo &left, const QFileInfo &right) {
            return left.lastModified() > right.lastModified();
        });
        for (qsizetype index = limit; index < survivors.size(); ++index)
            limitDeleted += QFile::remove(survivors.at(index).absoluteFilePath()) ? 1 : 0;
    }
    if (ageDeleted > 0 || limitDeleted > 0)
        qDebug() << "[LogUpload] cleanup" << path << "age=" << ageDeleted << "count=" << limitDeleted << "keep<="
                 << limit;
}

// The process ids of the launcher logs written today, in a stable order.
std::set<QString> todaysLauncherPids(const QDir &mainApp)
{
    // The date is local time, and the star after it lets further text stand before ".log".
    const QString filter =
        QStringLiteral("MainApp_*_%1*.log").arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
    const QStringList matches = mainApp.entryList({filter}, QDir::Files);
    qInfo() << "[LogUpload] today filter:" << filter << "matched:" << matches.size();
    std::set<QString> pids;
    for (const QString &name : matches) {
        // The text before the first dot is split at the underscores: "MainApp_4312_x.log" gives
        // "MainApp", "4312" and "x", and the second part is the id.
        const QStringList parts = name.section(QLatin1Char('.'), 0, 0).split(QLatin1Char('_'));
        if (parts.size() >= 2)
            pids.insert(parts.at(1));
    }
    QStringList shown(pids.begin(), pids.end());
    qInfo() << "[LogUpload] pids with today logs:" << shown;
    return pids;
}

} // namespace

QString LogUploadManager::logRootDir() const
{
    return launcher::logsRootDir();
}

QString LogUploadManager::tempDirPath() const
{
    return launcher::launcherDataDir() + QStringLiteral("/LogUploadTemp");
}

QString LogUploadManager::fingerprintFilePath() const
{
    return launcher::launcherDataDir() + QStringLiteral("/logupload_fingerprint.dat");
}

void LogUploadManager::cleanupOldLogs()
{
    // addMonths() falls back to the last day of a shorter month: 31 May gives the end of February.
    const QDate cutoff = QDate::currentDate().addMonths(-3);
    // The parts are joined without a separator, so logRootDir() has to end with a slash;
    // collectLogFiles() relies on this too.
    for (const CleanupFolder &folder : kCleanupFolders)
        cleanupFolder(logRootDir() + QLatin1String(folder.relative), folder.limit, cutoff);
}

// A process that wrote a log today brings all its files, older days included, so a run across
// midnight is complete. The order is fixed by the sorted id set and the sorted names, and has to
// stay so: the fingerprint and the archive name depend on it.
QList<QString> LogUploadManager::collectLogFiles()
{
    QList<QString> files;
    const QDir mainApp(logRootDir() + QStringLiteral("MainApp"));
    qInfo() << "[LogUpload] MainApp dir:" << mainApp.absolutePath() << "exists:" << mainApp.exists();
    if (mainApp.exists()) {
        for (const QString &pid : todaysLauncherPids(mainApp)) {
            // The underscore after the id keeps process 12 from also matching the files of process
            // 123.
            const QStringList names = mainApp.entryList({QStringLiteral("MainApp_%1_*.log").arg(pid)}, QDir::Files,
                                                        QDir::Name | QDir::IgnoreCase);
            files << absolutePaths(mainApp, names);
        }
    }
    const QDir install(logRootDir() + QStringLiteral("install"));
    for (const QString &name : {QStringLiteral("install.log"), QStringLiteral("install.log.backup")}) {
        if (QFileInfo(install.filePath(name)).isFile())
            files << install.absoluteFilePath(name);
    }
    const QDir update(logRootDir() + QStringLiteral("update"));
    if (update.exists())
        files << absolutePaths(update, update.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase));
    return files;
}

// Hashes the two ends only, so the cost does not grow with the log, while a log that grows changes
// its tail. At 2000 bytes it takes 0 to 511 and 1488 to 1999; at 700 bytes the tail starts at 512
// instead of 188, so no byte counts twice; up to 512 bytes the head is all.
QString LogUploadManager::headTailMd5(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(file.read(kHashPartBytes));
    const qint64 size = file.size();
    if (size > kHashPartBytes && file.seek(std::max(kHashPartBytes, size - kHashPartBytes)))
        hash.addData(file.read(kHashPartBytes));
    return QString::fromLatin1(hash.result().toHex());
}

LogUploadManager::FingerprintEntries LogUploadManager::buildFingerprintEntries(const QList<QString> &files)
{
    FingerprintEntries entries;
    // A file that cannot be opened stays in the list with an empty hash.
    for (const QString &path : files)
        entries.append({QFileInfo(path).fileName(), headTailMd5(path)});
    return entries;
}

// The text is compared as a whole, so it must come out the same for the same set; the compact form
// and QJsonObject's sorted keys see to that.
QString LogUploadManager::fingerprintText(const FingerprintEntries &entries)
{
    QJsonArray array;
    for (const auto &[file, md5] : entries)
        array.append(QJsonObject{{QStringLiteral("file"), file}, {QStringLiteral("md5"), md5}});
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// Hashes the joined file hashes into 32 hex digits; file names play no part. The result is a valid
// file name and holds no wildcard characters, which the search for volumes needs.
QString LogUploadManager::archiveBaseName(const FingerprintEntries &entries)
{
    QString hashes;
    for (const auto &entry : entries)
        hashes += entry.second;
    return QString::fromLatin1(QCryptographicHash::hash(hashes.toUtf8(), QCryptographicHash::Md5).toHex());
}

bool LogUploadManager::isAlreadyUploaded(const QString &fingerprint) const
{
    QFile file(fingerprintFilePath());
    // With no fingerprint file, as before the first successful upload, nothing counts as uploaded.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    return QString::fromUtf8(file.readAll()).trimmed() == fingerprint.trimmed();
}

void LogUploadManager::saveFingerprint(const QString &fingerprint) const
{
    // Each save replaces the last, so only the latest set is remembered: after sets A and B, A
    // would be sent again. If the file cannot be opened, the upload still counts as done.
    QFile file(fingerprintFilePath());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        file.write(fingerprint.toUtf8());
}
