#include "UninstallChecks.h"

#include "commontool/CommonSDKTools.h"
#include "commontool/InfoFile.h"
#include "platform/PlatformPaths.h"
#include "platform/ProgramNames.h"
#include "platform/SafeRemoval.h"
#include "platform/ShellFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtDebug>

namespace {

const char *const kXdgUserFolders[] = {"DESKTOP", "DOCUMENTS", "DOWNLOAD", "MUSIC",
                                       "PICTURES", "VIDEOS", "PUBLICSHARE", "TEMPLATES"};

// The canonical path when the path exists, else the cleaned absolute one.
QString comparable(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// folder is path or one of its ancestors.
bool enclosesOrIs(const QString &folder, const QString &path)
{
    const QString outer = comparable(folder);
    const QString inner = comparable(path);
    return inner == outer || inner.startsWith(outer.endsWith(QLatin1Char('/')) ? outer : outer + QLatin1Char('/'));
}

} // namespace

bool isRemovablePath(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QString cleaned = QDir::cleanPath(QDir::fromNativeSeparators(path));
    if (cleaned == QLatin1String("/") || QDir(cleaned).isRoot())
        return false;
    QFile file(cleaned);
    if (file.open(QIODevice::ReadOnly)) {
        file.close();
        return true;
    }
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

bool isSafeFolderToRemove(const QString &folder, const QString &installRoot, const QString &what)
{
    const auto refuse = [&](const char *why) {
        qWarning().noquote() << "[Uninstall] refused to remove the" << what << folder << why;
        return false;
    };
    if (SafeRemoval::isProtectedFolder(folder))
        return refuse("(a protected folder)");
    for (const char *name : kXdgUserFolders) {
        const QString userFolder = ShellFolders::xdgUserDir(QLatin1String(name));
        if (!userFolder.isEmpty() && comparable(userFolder) == comparable(folder))
            return refuse("(a user folder)");
    }
    if (!installRoot.isEmpty() && enclosesOrIs(folder, installRoot))
        return refuse("(the install root or a folder holding it)");
    return true;
}

bool isSafeVersionName(const QString &name)
{
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9._-]+$"));
    return name != QLatin1String(".") && name != QLatin1String("..") && allowed.match(name).hasMatch();
}

bool holdsGameMarker(const QString &folder)
{
    const QDir dir(folder);
    return QFileInfo(dir.filePath(QStringLiteral("game.conf.dat"))).isFile()
           || QFileInfo(dir.filePath(QLatin1String(programs::kGameClient))).isFile();
}
