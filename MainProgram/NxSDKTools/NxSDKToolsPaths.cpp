// The launcher's well-known paths and the volume of a path that may not exist yet.
#include "NxSDKTools/NxSDKTools.h"

#include "platform/PlatformPaths.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kLongPathPrefix = QStringLiteral("\\\\?\\");

} // namespace

QString NxSDKTools::addLongPathPrefix(const QString &path)
{
    // Linux paths have no length prefix: the path only gets its native separators, and one
    // that arrives with the prefix keeps it, as it would elsewhere.
    return QDir::toNativeSeparators(path);
}

QString NxSDKTools::stripLongPathPrefix(const QString &path)
{
    if (path.startsWith(kLongPathPrefix))
        return QDir::toNativeSeparators(path.mid(kLongPathPrefix.size()));
    return QDir::toNativeSeparators(path);
}

QString NxSDKTools::appConfFilePath()
{
    static const QString path = PlatformPaths::programDir() + QDir::separator() + QStringLiteral("app.conf.dat");
    return path;
}

QString NxSDKTools::installRootDir()
{
    // The parent by name: QDir::cdUp would leave a folder that is not there unchanged.
    return QFileInfo(QDir::cleanPath(PlatformPaths::programDir())).absolutePath();
}

QString NxSDKTools::roamingAppDataDir()
{
    return PlatformPaths::appDataRoot();
}

QStorageInfo NxSDKTools::storageInfoForPath(const QString &path)
{
    QString current = QFileInfo(path).absoluteFilePath();
    while (!QFileInfo::exists(current)) {
        const QString parent = QFileInfo(current).dir().absolutePath();
        if (parent == current)
            break;
        current = parent;
    }
    return QStorageInfo(current);
}
