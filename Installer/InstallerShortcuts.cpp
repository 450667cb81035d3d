/*
 * Reads, repairs and writes the desktop entries that start the launcher and the uninstaller. After
 * an installation, refreshStartMenuShortcuts goes through a menu folder and points the entries of
 * the earlier or current location at the new one. To recognise them, it expands variables in their
 * command and compares the result as a real file path. New links for the desktop and the start
 * menu go through saveLink, so they get the same mode and take their icon from the target's
 * folder.
 */
#include "InstallerShortcuts.h"

#include "platform/DesktopEntry.h"
#include "platform/ProgramNames.h"
#include "platform/ShellFolders.h"
#include "translation/TranslationManager.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QtDebug>

namespace {

const QString kDesktopSuffix = QStringLiteral(".desktop");
// Every link of the suite is an executable entry.
constexpr unsigned kLinkMode = 0755;

QString global(const QString &key)
{
    return TranslationManager::instance()->translate(key, QStringLiteral("Global"));
}

// A path as the comparison sees it: canonical when it exists, else cleaned.
QString comparable(const QString &path)
{
    // The canonical path resolves links, so two routes to one file compare equal. It is empty for
    // a file that does not exist, such as a target in a removed old folder, and then the cleaned
    // text has to do.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

// Writes a link as an entry of mode 0755.
bool saveLink(const QString &linkPath, const QString &name, const QStringList &command, const QString &workingFolder,
              const QString &description, const QString &icon)
{
    DesktopEntry entry;
    entry.name = name;
    entry.exec = command;
    entry.path = workingFolder;
    entry.comment = description;
    entry.icon = icon;
    return entry.write(linkPath, kLinkMode);
}

} // namespace

// Only works out the path; it does not create the folder. On failure *folder is left untouched, so
// check the result first.
bool startMenuFolder(const QString &folderName, QString *folder)
{
    const QString menu = ShellFolders::startMenuDir();
    if (menu.isEmpty()) {
        qWarning() << "[Installer] failed to get start menu directory";
        return false;
    }
    *folder = QDir(menu).absoluteFilePath(folderName);
    return true;
}

// Replaces variables and then cleans the path. With HOME=/home/u, "$HOME/a/../b" becomes
// "/home/u/b". The replacement is a single pass: a variable inside a value is not expanded again.
QString expandAndNormalizePath(const QString &path)
{
    if (path.isEmpty())
        return {};
    // Accepts three spellings, ${NAME}, $NAME and %NAME%, each with its own capture group. Just
    // one group is filled per match, which is why the loop tries them in turn.
    static const QRegularExpression variable(
        QStringLiteral(R"(\$\{([A-Za-z_][A-Za-z0-9_]*)\}|\$([A-Za-z_][A-Za-z0-9_]*)|%([A-Za-z_][A-Za-z0-9_()]*)%)"));
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QString expanded;
    qsizetype from = 0;
    for (QRegularExpressionMatchIterator it = variable.globalMatch(path); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        QString name = match.captured(1);
        if (name.isEmpty())
            name = match.captured(2);
        if (name.isEmpty())
            name = match.captured(3);
        expanded += path.mid(from, match.capturedStart() - from);
        // An unknown variable stays as written, while one that is set but empty vanishes.
        expanded += environment.contains(name) ? environment.value(name) : match.captured(0);
        from = match.capturedEnd();
    }
    expanded += path.mid(from);
    return QDir::cleanPath(QDir::fromNativeSeparators(expanded));
}

QString expectedShortcutTarget(const QString &folder, const QString &fileName)
{
    // An empty folder must not reach QDir, which would take it for the current directory. The
    // empty result is one that shortcutTargetMatches ignores.
    if (folder.isEmpty())
        return {};
    return expandAndNormalizePath(QDir(folder).absoluteFilePath(fileName));
}

// True if the target is the same file as either candidate. Empty candidates are skipped, so a
// missing earlier location matches nothing.
bool shortcutTargetMatches(const QString &target, const QString &first, const QString &second)
{
    const QString expanded = expandAndNormalizePath(target);
    if (expanded.isEmpty())
        return false;
    const QString seen = comparable(expanded);
    return (!first.isEmpty() && comparable(first) == seen) || (!second.isEmpty() && comparable(second) == seen);
}

// Returns the names of the entries it rewrote, sorted into launcher and uninstaller. An empty
// result can mean that nothing matched or that the folder could not be read; only the log tells
// them apart.
StartMenuRefreshResult refreshStartMenuShortcuts(const QString &folder, const QString &previousLocation,
                                                 const QString &installPath)
{
    StartMenuRefreshResult result;
    if (installPath.isEmpty()) {
        qWarning() << "[Installer] cannot update start menu shortcuts without an install path";
        return result;
    }
    const QFileInfo folderInfo(folder);
    if (!folderInfo.exists() || !folderInfo.isDir() || !folderInfo.isReadable()) {
        qWarning().noquote() << "[Installer] cannot read start menu directory:" << folder;
        return result;
    }
    const QString launcher = QLatin1String(programs::kLauncherStart);
    const QString uninstaller = QLatin1String(programs::kUninstaller);
    const QString oldLauncher = expectedShortcutTarget(previousLocation, launcher);
    const QString oldUninstaller = expectedShortcutTarget(previousLocation, uninstaller);
    const QString newLauncher = expectedShortcutTarget(installPath, launcher);
    const QString newUninstaller = expectedShortcutTarget(installPath, uninstaller);
    const QFileInfoList links = QDir(folder).entryInfoList({QStringLiteral("*") + kDesktopSuffix},
                                                           QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &link : links) {
        const QString linkPath = link.absoluteFilePath();
        DesktopEntry entry;
        // An entry without a usable command cannot be assigned to either program. It is skipped,
        // and the remaining entries are still handled.
        if (!DesktopEntry::read(linkPath, &entry) || entry.exec.isEmpty() || entry.exec.first().isEmpty()) {
            qWarning().noquote() << "[Installer] unable to identify start menu shortcut:" << linkPath << 0;
            continue;
        }
        QStringList *names = nullptr;
        // The new target is accepted as well as the old one, so entries that already point at the
        // new place are rewritten and reported too.
        if (shortcutTargetMatches(entry.exec.first(), oldLauncher, newLauncher)) {
            // Only the program is exchanged; the arguments after it stay.
            entry.exec.first() = QDir::toNativeSeparators(newLauncher);
            names = &result.launcherShortcuts;
        } else if (shortcutTargetMatches(entry.exec.first(), oldUninstaller, newUninstaller)) {
            entry.exec.first() = QDir::toNativeSeparators(newUninstaller);
            names = &result.uninstallerShortcuts;
        } else {
            // Entries of other programs in the same folder are left as they are.
            continue;
        }
        entry.path = QDir::toNativeSeparators(installPath);
        // The name is recorded only after a successful write, so the result lists no entry that
        // still has its old content.
        if (!entry.write(linkPath, kLinkMode)) {
            qWarning().noquote() << "[Installer] failed to update start menu shortcut:" << linkPath << 0;
            continue;
        }
        *names << link.completeBaseName();
    }
    return result;
}

QString commonDesktopFolder()
{
    return ShellFolders::desktopDir();
}

QString shortcutIconPath(const QString &installPath)
{
    return QDir(installPath).absoluteFilePath(QStringLiteral("AppIco.png"));
}

// The target's folder supplies both the place named in the description and the icon, so the target
// must lie directly in the install folder. The visible name is the link's file name without its
// last suffix.
bool writeShellLink(const QString &target, const QString &linkPath, const QString &arguments)
{
    const QString folder = QFileInfo(target).absolutePath();
    const QString description = QStringLiteral("%1: Launcher(%2)").arg(global(QStringLiteral("Location")), folder);
    QDir().mkpath(QFileInfo(linkPath).absolutePath());
    return saveLink(linkPath, QFileInfo(linkPath).completeBaseName(), {target, arguments}, QString(), description,
                    shortcutIconPath(folder));
}

bool createStartMenuShortcut(const QString &folderName, const QString &linkName, const QString &target,
                             const QString &workingFolder, const QString &description)
{
    QString folder;
    if (!startMenuFolder(folderName, &folder)) {
        qWarning() << "[Installer]" << "SHGetFolderPathW failed";
        return false;
    }
    QDir().mkpath(folder);
    const QString linkPath = folder + QLatin1Char('/') + linkName + kDesktopSuffix;
    // The fixed argument lets the started program tell a start from the menu from other starts.
    return saveLink(linkPath, linkName, {target, QStringLiteral("--from-startmenu")}, workingFolder, description,
                    shortcutIconPath(QFileInfo(target).absolutePath()));
}
