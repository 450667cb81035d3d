/*
 * Decides whether a folder may be removed whole and gives a refusal as text; nothing is deleted
 * here. The reason text is built first and the other checks rest on it: the yes-or-no form logs
 * it, and the version folder check asks for it last, after its own tests of name, folder and
 * launcher. An empty string means permission throughout, so callers test for emptiness.
 */
#include "platform/RemovalChecks.h"

#include "platform/ProgramNames.h"
#include "platform/SafeRemoval.h"
#include "platform/ShellFolders.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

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
    // The added slash keeps /opt/app from counting as the parent of /opt/application. A folder of
    // "/" already ends in one, and a second would give "//", which no cleaned path starts with.
    return inner == outer || inner.startsWith(outer.endsWith(QLatin1Char('/')) ? outer : outer + QLatin1Char('/'));
}

} // namespace

QString folderRemovalRefusal(const QString &folder, const QString &installRoot)
{
    if (SafeRemoval::isProtectedFolder(folder))
        return QStringLiteral("(a protected folder)");
    for (const char *name : kXdgUserFolders) {
        const QString userFolder = ShellFolders::xdgUserDir(QLatin1String(name));
        // Equality, not enclosure: a subfolder of the documents folder passes this test.
        if (!userFolder.isEmpty() && comparable(userFolder) == comparable(folder))
            return QStringLiteral("(a user folder)");
    }
    if (!installRoot.isEmpty() && enclosesOrIs(folder, installRoot))
        return QStringLiteral("(the install root or a folder holding it)");
    return {};
}

bool isSafeFolderToRemove(const QString &folder, const QString &installRoot, const QString &what)
{
    const QString refusal = folderRemovalRefusal(folder, installRoot);
    if (refusal.isEmpty())
        return true;
    qWarning().noquote() << "[RemoveDir] refused to remove the" << what << folder << refusal;
    return false;
}

bool isSafeVersionName(const QString &name)
{
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9._-]+$"));
    // The pattern alone would accept "." and "..", and root/.. would then name the folder above
    // root.
    return name != QLatin1String(".") && name != QLatin1String("..") && allowed.match(name).hasMatch();
}

QString versionFolderRefusal(const QString &root, const QString &version, const QString &installRoot)
{
    if (!isSafeVersionName(version))
        return QStringLiteral("unusable version name ") + version;
    const QString folder = root + QLatin1Char('/') + version;
    const QFileInfo info(folder);
    // isDir() follows links, so a link to a folder has to be turned away separately.
    if (!info.isDir() || info.isSymLink())
        return QStringLiteral("no folder ") + folder;
    const bool empty = QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    if (!empty && !QFileInfo(folder + QLatin1Char('/') + QLatin1String(programs::kLauncher)).isFile())
        return QStringLiteral("no launcher in ") + folder;
    const QString refusal = folderRemovalRefusal(folder, installRoot);
    return refusal.isEmpty() ? QString() : folder + QLatin1Char(' ') + refusal;
}
