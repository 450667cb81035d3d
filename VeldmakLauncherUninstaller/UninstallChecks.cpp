/*
 * Vets paths before the uninstall removes them and finds the game folder through the launcher's
 * binding file. readBoundGamePath gets its data from readHashedJsonArray, so a file that fails its
 * hash check yields no folder at all. The functions keep no state between calls and report failure
 * as false or an empty result.
 */
#include "UninstallChecks.h"

#include "commontool/CommonSDKTools.h"
#include "commontool/InfoFile.h"
#include "platform/PlatformPaths.h"
#include "platform/ProgramNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QtDebug>

bool isRemovablePath(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QString cleaned = QDir::cleanPath(QDir::fromNativeSeparators(path));
    // Cleaning has to come first, as it uncovers hidden roots: "/home/.." becomes "/" and is
    // refused.
    if (cleaned == QLatin1String("/") || QDir(cleaned).isRoot())
        return false;
    QFile file(cleaned);
    if (file.open(QIODevice::ReadOnly)) {
        file.close();
        return true;
    }
    // QFile does not open folders, so an existing folder is logged here and still passes by the
    // test below.
    qDebug().noquote() << "Open file failed:" << file.errorString();
    return QFileInfo::exists(cleaned);
}

QJsonArray readHashedJsonArray(const QString &file)
{
    const LoadJsonResult result = InfoFile::loadJsonFromFileOnce(file);
    if (result.status == InfoFile::HashMismatch)
        qWarning().noquote() << "warning!data may be modified!" << file;
    else if (result.status == InfoFile::Missing)
        qWarning().noquote() << "open config file failed:" << file;
    return result.status == InfoFile::Loaded ? result.array : QJsonArray();
}

QString readBoundGamePath()
{
    const QString binding =
        PlatformPaths::appDataRoot() + QStringLiteral("/VeldmarkLauncherGlobal/game_install_binding.conf.dat");
    if (!QFileInfo::exists(binding))
        return {};
    // An empty array needs no test of its own: at(0) is then undefined, toObject gives an empty
    // object and "version" falls back to 0.
    const QJsonObject first = readHashedJsonArray(binding).at(0).toObject();
    if (first.value(QStringLiteral("version")).toInt(0) <= 0)
        return {};
    const QString path = first.value(QStringLiteral("VeldmarkrPath")).toString();
    const QString cleaned = QDir::cleanPath(QDir::fromNativeSeparators(path));
    if (path.isEmpty() || cleaned == QLatin1String(".") || !QDir::isAbsolutePath(cleaned)
        || !QFileInfo(cleaned).isDir())
        return {};
    return cleaned;
}

bool holdsGameMarker(const QString &folder)
{
    const QDir dir(folder);
    return QFileInfo(dir.filePath(QStringLiteral("game.conf.dat"))).isFile()
           || QFileInfo(dir.filePath(QLatin1String(programs::kGameClient))).isFile();
}
