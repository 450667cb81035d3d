/*
 * Reads, writes and reconciles the channel record in its ini, backup and resource forms.
 * EnsureConfigInitConsistent is the repair step: it reads the backup first, compares config.ini
 * with it and writes through the same functions that callers can use directly. The backup passes
 * through a pair of helpers that put a hash behind the JSON and refuse to read it when the two
 * disagree. The three readers share one rule: without a sub_platform a record is reported as
 * absent. Backup and resource records take their version from the running program.
 */
#include "cps/CpsInfoStore.h"

#include "platform/PlatformFiles.h"
#include "platform/PlatformPaths.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSettings>

namespace cps_info_store {
namespace {

const QString kGroup = QStringLiteral("CPS");
// These names serve both as ini keys and as JSON keys, so changing one makes the values in
// existing files unreadable.
const QString kVersion = QStringLiteral("version");
const QString kPlatform = QStringLiteral("platform");
const QString kSubPlatform = QStringLiteral("sub_platform");
const QString kTrackId = QStringLiteral("track_id");
const QString kInjectedResource = QStringLiteral(":/cps_config/CPS_INFO");

// Must be set on the application before the store is used, because records are stamped with it and
// config.ini is compared against it.
QString programVersion()
{
    return QCoreApplication::applicationVersion();
}

// Empty when there is no ProgramData root. Reading then finds no backup, writing fails and
// removing does nothing.
QString BackupFilePath()
{
    const QString programData = PlatformPaths::programDataRoot();
    if (programData.isEmpty())
        return QString();
    return QDir::toNativeSeparators(programData + QStringLiteral("/Nimbral/.cps_cache/")
                                    + QStringLiteral("VeldmarkLauncherGlobal.dat"));
}

QString configIniPath(const QString &installRoot)
{
    return QDir::toNativeSeparators(installRoot + QLatin1Char('/') + QStringLiteral("config.ini"));
}

// toHex gives lowercase digits and the reader compares bytes, so a hash stored in uppercase does
// not match.
QByteArray Sha256Hex(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

QJsonObject CpsInfoToJson(const CpsInfo &info)
{
    QJsonObject object;
    object.insert(kVersion, info.version);
    object.insert(kPlatform, info.platform);
    object.insert(kSubPlatform, info.sub_platform);
    object.insert(kTrackId, info.track_id);
    return object;
}

// The stored "version" is never taken: a record always describes the running program.
CpsInfo CpsInfoFromJson(const QJsonObject &object)
{
    CpsInfo info;
    info.version = programVersion();
    // A missing key, or a value that is not a string, becomes an empty string.
    info.platform = object.value(kPlatform).toString();
    info.sub_platform = object.value(kSubPlatform).toString();
    info.track_id = object.value(kTrackId).toString();
    return info;
}

// The layout is the JSON, a line feed, then the hash of the JSON alone. Each failure returns an
// empty array, which the caller cannot tell from a stored "[]"; both mean no backup.
QJsonArray ReadJsonWithHash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "[CpsInfoStore]" << "open file failed:" << path;
        return {};
    }
    const QByteArray content = file.readAll();
    file.close();
    if (content.isEmpty()) {
        qWarning() << "[CpsInfoStore]" << "content is empoty" << path;
        return {};
    }
    // Splits at the last line feed, so nothing may follow the hash line. For "[]", line feed,
    // hash, line feed, the split falls at the very end: the hash part is empty and the comparison
    // fails.
    const qsizetype lineFeed = content.lastIndexOf('\n');
    if (lineFeed < 0) {
        qWarning() << "[CpsInfoStore] backup file format error, no hash line:" << path;
        return {};
    }
    QByteArray json = content.left(lineFeed);
    // The hash covers the JSON without its line ending, so a file converted to CR LF still
    // verifies.
    if (json.endsWith('\r'))
        json.chop(1);
    const QByteArray hash = content.mid(lineFeed + 1).trimmed();
    if (Sha256Hex(json) != hash) {
        qWarning() << "[CpsInfoStore] backup file hash mismatch:" << path;
        return {};
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isArray()) {
        qWarning() << "[CpsInfoStore] backup json parse failed:" << parseError.errorString();
        return {};
    }
    return document.array();
}

// The old backup is replaced by a rename over it, never removed first: another program
// reading at the same moment sees the old or the new file whole, and a failed write leaves
// the old backup in place.
bool WriteJsonWithHash(const QString &path, const QJsonArray &array)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!folder.isEmpty())
        QDir().mkpath(folder);
    // Compact output has no line breaks, and those inside strings are escaped, so the line feed
    // added below is the only one in the file.
    const QByteArray json = QJsonDocument(array).toJson(QJsonDocument::Compact);
    QString error;
    switch (PlatformFiles::replaceFile(path, json + '\n' + Sha256Hex(json), 0644, &error)) {
    case PlatformFiles::ReplaceResult::Replaced:
        return true;
    case PlatformFiles::ReplaceResult::LockTimedOut:
        break; // the lock has said why
    case PlatformFiles::ReplaceResult::OpenFailed:
        qWarning() << "[CpsInfoStore] open backup file for write failed:" << path + QStringLiteral(".tmp") << error;
        break;
    case PlatformFiles::ReplaceResult::WriteFailed:
        qWarning() << "[CpsInfoStore] write backup payload incomplete:" << path + QStringLiteral(".tmp") << error;
        break;
    case PlatformFiles::ReplaceResult::RenameFailed:
        qWarning() << "[CpsInfoStore] rename backup tmp->final failed" << error;
        break;
    }
    return false;
}

// A leading dot is what hides a file or folder here; there is no "system" attribute, so the
// backup's ".cps_cache" folder is hidden by its name alone.
bool RemoveHiddenFile(const QString &path)
{
    return QFile::remove(path);
}

} // namespace

bool EnsureConfigInitConsistent(const QString &installRoot)
{
    CpsInfo backup;
    if (!ReadBackup(&backup)) {
        qInfo() << "[CpsInfoStore]" << "no backup info";
        return true;
    }
    backup.version = programVersion();
    CpsInfo current;
    // False also for a config.ini that exists but has no sub_platform. Only config.ini is written
    // in this branch; the backup stays untouched.
    if (!ReadConfigIni(installRoot, &current)) {
        qWarning() << "[CpsInfoStore] config.ini missing, regenerate from backup";
        return WriteConfigIni(installRoot, backup);
    }
    // The sub_platform takes no part in the comparison. With steam, s1, t1 in the backup and
    // steam, s7, t1 in config.ini the files count as agreeing, and s7 stays.
    const bool contentMismatch = backup.platform != current.platform || backup.track_id != current.track_id;
    const bool versionMismatch = current.version != programVersion();
    if (!contentMismatch && !versionMismatch)
        return true;
    if (contentMismatch) {
        qWarning() << "[CpsInfoStore] config.ini content mismatch backup, overwrite by backup"
                   << "current channel:" << current.platform << "backup channel:" << backup.platform;
    }
    if (versionMismatch) {
        qInfo() << "[CpsInfoStore] config.ini version mismatch program, overwrite"
                << "current version:" << current.version << "program version:" << programVersion();
    }
    // A difference in version alone also rewrites all four values from the backup, and so replaces
    // a differing sub_platform too. The result speaks for config.ini only: a failed refresh of the
    // backup does not change it.
    const bool written = WriteConfigIni(installRoot, backup);
    WriteBackup(backup);
    return written;
}

// Only the first record counts. The caller must go by the return value, since a record without
// sub_platform is copied into info and still gives false.
bool ReadBackup(CpsInfo *info)
{
    if (!info)
        return false;
    const QString path = BackupFilePath();
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        qInfo() << "[CpsInfoStore]" << " file not exist" << path;
        return false;
    }
    const QJsonArray records = ReadJsonWithHash(path);
    if (records.isEmpty() || !records.first().isObject()) {
        qInfo() << "[CpsInfoStore]" << "records error";
        return false;
    }
    *info = CpsInfoFromJson(records.first().toObject());
    return !info->sub_platform.isEmpty();
}

// Missing keys read as empty strings. As with the backup, info may be filled although the result
// is false.
bool ReadConfigIni(const QString &installRoot, CpsInfo *info)
{
    if (!info)
        return false;
    const QString path = configIniPath(installRoot);
    if (!QFileInfo::exists(path)) {
        qWarning() << "[CpsInfoStore] ReadConfigIni file not exist" << path;
        return false;
    }
    QSettings settings(path, QSettings::IniFormat);
    settings.beginGroup(kGroup);
    info->version = settings.value(kVersion).toString();
    info->platform = settings.value(kPlatform).toString();
    info->sub_platform = settings.value(kSubPlatform).toString();
    info->track_id = settings.value(kTrackId).toString();
    settings.endGroup();
    return !info->sub_platform.isEmpty();
}

bool ReadInjectedCpsInfo(CpsInfo *info)
{
    if (!info)
        return false;
    QFile resource(kInjectedResource);
    if (!resource.exists()) {
        qWarning() << "[CpsInfoStore] CPS_INFO resource not found, treat as non-cps package";
        return false;
    }
    if (!resource.open(QIODevice::ReadOnly) || resource.size() == 0) {
        qWarning() << "[CpsInfoStore] load CPS_INFO resource failed";
        return false;
    }
    const QByteArray bytes = resource.readAll();
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        qWarning() << "[CpsInfoStore] CPS_INFO json parse failed:" << parseError.errorString();
        return false;
    }
    const QJsonObject object = document.object();
    // Unlike the backup, the resource is a single JSON object, and any platform it names is
    // ignored. Up to this point info has not been touched.
    info->version = programVersion();
    info->platform = QStringLiteral("official");
    info->sub_platform = object.value(kSubPlatform).toString();
    info->track_id = object.value(kTrackId).toString();
    return !info->sub_platform.isEmpty();
}

bool WriteBackup(const CpsInfo &info)
{
    const QString path = BackupFilePath();
    if (path.isEmpty()) {
        qWarning() << "[CpsInfoStore]" << "backup file path is empty";
        return false;
    }
    // The reader accepts only an array, so the single record is wrapped in one.
    return WriteJsonWithHash(path, QJsonArray{CpsInfoToJson(info)});
}

// Sets four keys and leaves other keys and groups in the file alone.
bool WriteConfigIni(const QString &installRoot, const CpsInfo &info)
{
    QSettings settings(configIniPath(installRoot), QSettings::IniFormat);
    settings.beginGroup(kGroup);
    settings.setValue(kVersion, info.version);
    settings.setValue(kPlatform, info.platform);
    settings.setValue(kSubPlatform, info.sub_platform);
    settings.setValue(kTrackId, info.track_id);
    settings.endGroup();
    // QSettings writes lazily; without sync() the status below would be read before the file was
    // written and could not show a failed write.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

// Removes the file but keeps its folder. Without a backup it returns silently, so it may be called
// repeatedly.
void RemoveBackup()
{
    const QString path = BackupFilePath();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    RemoveHiddenFile(path);
    qInfo() << "[CpsInfoStore] hidden backup removed";
}

} // namespace cps_info_store
