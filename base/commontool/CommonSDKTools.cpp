// CommonSDKTools: the public operations on hashed JSON info files.
#include "commontool/CommonSDKTools.h"

#include "commontool/InfoFile.h"
#include "platform/InfoFileLock.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>

#include <type_traits>

using namespace InfoFile;

namespace {

// First object (in array order) that holds the key, as a JSON value; undefined when none does.
QJsonValue firstValueOf(const QJsonArray &array, const QString &key)
{
    for (const QJsonValue &element : array) {
        if (!element.isObject())
            continue;
        const QJsonObject object = element.toObject();
        if (object.contains(key))
            return object.value(key);
    }
    return QJsonValue(QJsonValue::Undefined);
}

void makeParentFolder(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!folder.isEmpty())
        QDir().mkpath(folder);
}

// A valid file that already holds the updated values is left as it is: the launcher sets the
// same fields to the same values on every start, and each replace waits for the disk.
bool storedAlready(const LoadJsonResult &loaded, const QJsonArray &before)
{
    return loaded.status == Loaded && loaded.array == before;
}

// The shared part of the one-field updaters: refuse a damaged file, else update and save.
bool updateOneField(const QString &path, const QString &key, const QJsonValue &value, const char *abortMessage)
{
    QMutexLocker lock(&infoFileMutex());
    makeParentFolder(path);
    const InfoFileLock fileLock(path);
    if (!fileLock.isLocked())
        return false;
    const bool hadContent = fileHasContent(path);
    LoadJsonResult loaded = loadJsonFromFileWithRetry(path, 3);
    if (hadContent && loaded.status != Loaded) {
        qWarning() << abortMessage << path;
        return false;
    }
    const QJsonArray stored = loaded.array;
    CommonSDKTools::updateFieldByKey(loaded.array, key, value);
    if (storedAlready(loaded, stored))
        return true;
    return saveJsonToFileAtomicReplace(path, loaded.array);
}

template<typename Fields, typename ToJson>
bool updateFields(const QString &path, const Fields &fields, const char *function, ToJson toJson)
{
    if (fields.isEmpty())
        return true;
    QMutexLocker lock(&infoFileMutex());
    makeParentFolder(path);
    const InfoFileLock fileLock(path);
    if (!fileLock.isLocked())
        return false;
    const bool stringFields = std::is_same_v<Fields, QHash<QString, QString>>;
    if (stringFields && !QFileInfo::exists(path))
        qInfo() << "game conf file not exist, create:" << path;
    const bool hadContent = fileHasContent(path);
    LoadJsonResult loaded = loadJsonFromFileWithRetry(path, 3);
    if (hadContent && loaded.status != Loaded) {
        qWarning() << QStringLiteral("%1: abort save, load failed status").arg(QLatin1String(function)).toUtf8().constData()
                   << loaded.status << "path" << path;
        if (stringFields && loaded.status == HashMismatch)
            qWarning() << "warning!data may be modified! (save skipped):" << path;
        return false;
    }
    const QJsonArray stored = loaded.array;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        CommonSDKTools::updateFieldByKey(loaded.array, it.key(), toJson(it.value()));
    if (storedAlready(loaded, stored))
        return true;
    return saveJsonToFileAtomicReplace(path, loaded.array);
}

} // namespace

QJsonArray CommonSDKTools::loadJsonFromFile(const QString &path)
{
    // Readers wait for no writer: every write replaces the file whole by a rename, so a read
    // sees the old file or the new one. A writer in this process holds the mutex through its
    // lock wait and its syncs, which must not hold up a read of any file on the GUI thread.
    const LoadJsonResult loaded = loadJsonFromFileWithRetry(path, 3);
    if (loaded.status == HashMismatch)
        qWarning() << "warning!data may be modified!:" << path;
    return loaded.status == Loaded ? loaded.array : QJsonArray();
}

bool CommonSDKTools::saveJsonToFile(const QString &path, const QJsonArray &array, bool atomicReplace)
{
    QMutexLocker lock(&infoFileMutex());
    return atomicReplace ? saveJsonToFileAtomicReplace(path, array) : saveJsonToFileDirect(path, array);
}

bool CommonSDKTools::updateFieldByKey(QJsonArray &array, const QString &key, const QJsonValue &value)
{
    for (qsizetype i = 0; i < array.size(); ++i) {
        QJsonObject object = array.at(i).toObject();
        if (object.contains(key)) {
            object.insert(key, value);
            array.replace(i, object);
            return true;
        }
    }
    array.append(QJsonObject{{key, value}});
    return true;
}

bool CommonSDKTools::getInfoByBool(const QString &path, const QString &key, bool defaultValue)
{
    const LoadJsonResult loaded = loadJsonFromFileWithRetry(path, 3);
    if (loaded.status != Loaded)
        return defaultValue;
    return firstValueOf(loaded.array, key).toBool(defaultValue);
}

QString CommonSDKTools::getInfoByString(const QString &path, const QString &key)
{
    const LoadJsonResult loaded = loadJsonFromFileWithRetry(path, 3);
    if (loaded.status == HashMismatch)
        qWarning() << "warning!data may be modified!:" << path;
    if (loaded.status != Loaded)
        return {};
    return firstValueOf(loaded.array, key).toString();
}

bool CommonSDKTools::updateInfoByBool(const QString &path, const QString &key, bool value)
{
    return updateOneField(path, key, QJsonValue(value), "updateInfoByBool: abort save, load failed");
}

bool CommonSDKTools::updateInfoByInt(const QString &path, const QString &key, int value)
{
    return updateOneField(path, key, QJsonValue(value), "updateInfoByInt: abort save, load failed");
}

bool CommonSDKTools::updateInfoFields(const QString &path, const QHash<QString, QJsonValue> &fields)
{
    return updateFields(path, fields, "updateInfoFields", [](const QJsonValue &v) { return v; });
}

bool CommonSDKTools::updateInfoStringFields(const QString &path, const QHash<QString, QString> &fields)
{
    return updateFields(path, fields, "updateInfoStringFields", [](const QString &v) { return QJsonValue(v); });
}

bool CommonSDKTools::updateInfoByString(const QString &path, const QString &key, const QString &value)
{
    // The value may be a token: only its length goes to the log.
    qInfo() << "updateInfoByString:enter" << path << key << "length" << value.size();
    const bool saved = updateInfoStringFields(path, QHash<QString, QString>{{key, value}});
    qInfo() << "updateInfoByString:leave" << path << key << "length" << value.size();
    return saved;
}

bool CommonSDKTools::appendDownloadInfo(const QString &path, const QJsonObject &record)
{
    QMutexLocker lock(&infoFileMutex());
    makeParentFolder(path);
    const InfoFileLock fileLock(path);
    if (!fileLock.isLocked())
        return false;
    const bool hadContent = fileHasContent(path);
    LoadJsonResult loaded = loadJsonFromFileWithRetry(path, 3);
    if (hadContent && loaded.status != Loaded) {
        qWarning() << "appendDownloadInfo: abort, load failed status" << loaded.status << path;
        return false;
    }
    loaded.array.append(record);
    return saveJsonToFileAtomicReplace(path, loaded.array);
}
