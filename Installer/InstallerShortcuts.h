#pragma once

#include <QString>
#include <QStringList>

// The installer's links: the desktop link and the two start-menu links of the launcher and the
// uninstaller, as .desktop files (a link's target and arguments are Exec's tokens, its working
// folder Path, its description Comment, its picture Icon), and the refresh that re-points the
// start-menu links an earlier installation left.

// The re-pointed start-menu links, by their file names without the last extension.
struct StartMenuRefreshResult
{
    QStringList launcherShortcuts;
    QStringList uninstallerShortcuts;
};

// "<start menu>/<folderName>" into folder; false (folder unchanged) when there is no start menu.
bool startMenuFolder(const QString &folderName, QString *folder);
// The links of folder whose target is the earlier or the new Launcher or Uninstaller, aimed at
// the new one with the install path as working folder. A link is listed only once it is saved.
StartMenuRefreshResult refreshStartMenuShortcuts(const QString &folder, const QString &previousLocation,
                                                 const QString &installPath);

// $VAR, ${VAR} and %VAR% expanded (an unknown variable stays as written), "/" separators,
// cleaned; empty stays empty.
QString expandAndNormalizePath(const QString &path);
// expandAndNormalizePath of "<folder>/<fileName>"; empty for an empty folder.
QString expectedShortcutTarget(const QString &folder, const QString &fileName);
// The target names the first or the second expected file (an empty first one never matches),
// compared as canonical paths, case-sensitively.
bool shortcutTargetMatches(const QString &target, const QString &first, const QString &second);

// The desktop's folder, empty when there is none.
QString commonDesktopFolder();
// One link to target with the arguments, described as "<Location>: Launcher(<target's folder>)";
// true when it was saved.
bool writeShellLink(const QString &target, const QString &linkPath, const QString &arguments);
// "<start menu>/<folderName>/<linkName>.desktop" to target with "--from-startmenu"; the working
// folder and the description only when given. True when it was saved.
bool createStartMenuShortcut(const QString &folderName, const QString &linkName, const QString &target,
                             const QString &workingFolder, const QString &description);

// The picture the links show, written by the installation beside the start stub.
QString shortcutIconPath(const QString &installPath);
