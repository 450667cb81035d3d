/*
 * Reads and writes JSON arrays that carry their own checksum: compact JSON, a line feed, then the
 * SHA-256 of the JSON in hex. A save either rewrites the file in place or hands the complete bytes
 * to PlatformFiles::replaceFile. A load checks the hash before it parses and returns an array only
 * with status Loaded. The functions here do not lock infoFileMutex themselves; the updaters in
 * CommonSDKTools hold it across their load, change and save.
 */
#include "commontool/InfoFile.h"

#include "commontool/CommonSDKTools.h"
#include "platform/InfoFileLock.h"
#include "platform/PlatformFiles.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QThread>

namespace InfoFile {
namespace {

void makeParentFolder(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!folder.isEmpty())
        QDir().mkpath(folder);
}

bool writeFileInPlace(const QString &path, const QJsonArray &array)
{
    makeParentFolder(path);
    const InfoFileLock lock(path);
    if (!lock.isLocked())
        return false;
    // Has to be asked before open, which creates the file: only a new file is made private to its
    // owner, an existing one keeps its permissions.
    const bool existed = QFileInfo::exists(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qWarning() << "saveJsonToFile:write file data failed!:" << path;
        return false;
    }
    if (!existed)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const bool written = writeJsonWithHash(file, array);
    file.close();
    if (!written) {
        qWarning() << "saveJsonToFile:write incomplete:" << path;
        return false;
    }
    return true;
}

} // namespace

QRecursiveMutex &infoFileMutex()
{
    static QRecursiveMutex mutex;
    return mutex;
}

bool writeJsonWithHash(QIODevice &device, const QJsonArray &array)
{
    // An empty array is stored as "[]", a line feed and 64 hex digits, 67 bytes in all.
    // saveJsonToFileAtomicReplace builds the same layout by itself, so both have to change
    // together with the loader.
    const QByteArray json = QJsonDocument(array).toJson(QJsonDocument::Compact);
    const QByteArray hash = CommonSDKTools::computeSHA256(json);
    return device.write(json) == json.size() && device.write("\n", 1) == 1
           && device.write(hash) == hash.size();
}

bool saveJsonToFileDirect(const QString &path, const QJsonArray &array)
{
    return writeFileInPlace(path, array);
}

bool saveJsonToFileAtomicReplace(const QString &path, const QJsonArray &array)
{
    makeParentFolder(path);
    const QByteArray json = QJsonDocument(array).toJson(QJsonDocument::Compact);
    const QByteArray bytes = json + '\n' + CommonSDKTools::computeSHA256(json);
    const QString tmpPath = path + QStringLiteral(".tmp");
    // Info files hold settings, ids and account history: a new one is the user's alone.
    QString error;
    switch (PlatformFiles::replaceFile(path, bytes, 0600, &error)) {
    case PlatformFiles::ReplaceResult::Replaced:
        return true;
    case PlatformFiles::ReplaceResult::LockTimedOut:
        break; // InfoFileLock has said why.
    case PlatformFiles::ReplaceResult::OpenFailed:
        qWarning() << "saveJsonToFile:write file data failed!:" << tmpPath;
        break;
    case PlatformFiles::ReplaceResult::WriteFailed:
        qWarning() << "saveJsonToFile:write incomplete:" << tmpPath;
        break;
    case PlatformFiles::ReplaceResult::RenameFailed:
        qWarning() << "saveJsonToFile:rename failed:" << tmpPath << "->" << path;
        break;
    }
    return false;
}

// The updaters ask this before they load, to tell a missing or zero-length file, which they may
// fill, from one whose content fails to load, which they leave alone.
bool fileHasContent(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && info.size() > 0;
}

LoadJsonResult loadJsonFromFileOnce(const QString &path)
{
    LoadJsonResult result;
    if (!QFileInfo::exists(path))
        return result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "open config file failed:" << path;
        result.status = Unreadable;
        return result;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    if (bytes.isEmpty()) {
        result.status = Empty;
        return result;
    }
    // Compact JSON escapes line feeds inside strings, so the last one in the file is the
    // separator. A line feed after the hash would be taken for it instead and end in HashMismatch.
    const qsizetype lineFeed = bytes.lastIndexOf('\n');
    if (lineFeed < 0) {
        qWarning() << "file format error, can't find hash!:" << path;
        result.status = NoHashLine;
        return result;
    }
    QByteArray json = bytes.left(lineFeed);
    // With CRLF line ends the carriage return would otherwise be hashed along with the JSON.
    if (json.endsWith('\r'))
        json.chop(1);
    const QByteArray hash = bytes.mid(lineFeed + 1).trimmed();
    if (CommonSDKTools::computeSHA256(json) != hash) {
        result.status = HashMismatch;
        return result;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isArray()) {
        qWarning() << "JSON format error:" << path << parseError.errorString();
        result.status = NotJsonArray;
        return result;
    }
    result.status = Loaded;
    result.array = doc.array();
    return result;
}

LoadJsonResult loadJsonFromFileWithRetry(const QString &path, int attempts)
{
    LoadJsonResult result = loadJsonFromFileOnce(path);
    // Only a mismatch is retried, since it can come from reading a file while it is being
    // rewritten in place. With 3 attempts the calling thread sleeps at most twice; with 1 or less
    // the file is read once.
    for (int made = 1; result.status == HashMismatch && made < attempts; ++made) {
        QThread::msleep(25);
        result = loadJsonFromFileOnce(path);
    }
    return result;
}

} // namespace InfoFile
