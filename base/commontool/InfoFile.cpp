#include "commontool/InfoFile.h"

#include "commontool/CommonSDKTools.h"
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

bool writeFile(const QString &path, const QJsonArray &array, bool syncToDisk)
{
    makeParentFolder(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qWarning() << "saveJsonToFile:write file data failed!:" << path;
        return false;
    }
    if (!writeJsonWithHash(file, array) || (syncToDisk && !PlatformFiles::syncFile(file))) {
        qWarning() << "saveJsonToFile:write incomplete:" << path;
        file.close();
        return false;
    }
    file.close();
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
    const QByteArray json = QJsonDocument(array).toJson(QJsonDocument::Compact);
    const QByteArray hash = CommonSDKTools::computeSHA256(json);
    return device.write(json) == json.size() && device.write("\n", 1) == 1
           && device.write(hash) == hash.size();
}

bool saveJsonToFileDirect(const QString &path, const QJsonArray &array)
{
    return writeFile(path, array, false);
}

bool saveJsonToFileAtomicReplace(const QString &path, const QJsonArray &array)
{
    const QString tmpPath = path + QStringLiteral(".tmp");
    if (writeFile(tmpPath, array, true)) {
        QString error;
        if (PlatformFiles::renameOver(tmpPath, path, &error))
            return true;
        qWarning() << "saveJsonToFile:rename failed:" << tmpPath << "->" << path;
    }
    QFile::remove(tmpPath);
    return false;
}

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
    const qsizetype lineFeed = bytes.lastIndexOf('\n');
    if (lineFeed < 0) {
        qWarning() << "file format error, can't find hash!:" << path;
        result.status = NoHashLine;
        return result;
    }
    QByteArray json = bytes.left(lineFeed);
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
    for (int made = 1; result.status == HashMismatch && made < attempts; ++made) {
        QThread::msleep(25);
        result = loadJsonFromFileOnce(path);
    }
    return result;
}

} // namespace InfoFile
