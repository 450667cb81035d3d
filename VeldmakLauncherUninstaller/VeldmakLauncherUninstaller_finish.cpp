// The finishing steps: what the installer registered goes (start-menu entries, the desktop
// link, the uninstall entry's values, the install key, the auto-start value, the channel
// backup and "config.ini"), then a detached script removes this program and, when it runs from
// the registered install root, that root once it is empty.
#include "VeldmakLauncherUninstaller.h"

#include "UninstallChecks.h"

#include "commontool/CommonSDKTools.h"
#include "cps/CpsInfoStore.h"
#include "platform/AutoStart.h"
#include "platform/PlatformPaths.h"
#include "platform/RegistryStore.h"
#include "platform/SafeRemoval.h"
#include "platform/ShellFolders.h"
#include "translation/TranslationManager.h"
#include "uninstaller_core_settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtDebug>

namespace {

const QString kMenuFolder = QStringLiteral("VeldmarkLauncherGlobal");

// Removes the program ($1) once it has ended, tried every $5 seconds up to 30 times; with $4 = 1
// then the install root ($2), which rmdir takes only when empty, every $6 seconds up to 30
// times. Each step is logged to $3. The values arrive only as positional parameters.
const char kDeleteSelfScript[] = R"(echo "===== START =====" > "$3"
retry=0
while :; do
  retry=$((retry + 1))
  sleep "$5"
  echo "try delete" >> "$3"
  rm -f -- "$1" > /dev/null 2>&1
  if [ ! -e "$1" ]; then
    echo "delete success" >> "$3"
    break
  fi
  echo "delete failed retry" >> "$3"
  if [ "$retry" -ge 30 ]; then
    echo "delete exe give up" >> "$3"
    echo "delete self" >> "$3"
    exit 0
  fi
done
if [ "$4" = 1 ]; then
  rootRetry=0
  while [ -d "$2" ]; do
    rootRetry=$((rootRetry + 1))
    rmdir -- "$2" > /dev/null 2>&1
    [ -d "$2" ] || break
    if [ "$rootRetry" -ge 30 ]; then
      echo "remove install root failed, directory not empty or in use" >> "$3"
      echo "delete self" >> "$3"
      exit 0
    fi
    sleep "$6"
  done
  echo "remove install root success" >> "$3"
fi
echo "delete self" >> "$3"
)";

QString linkName(const QString &name)
{
    const QString product = TranslationManager::instance()->translate(QStringLiteral("Veldmark"), QStringLiteral("Global"));
    return ShellFolders::fileNameComponent(name, ShellFolders::fileNameComponent(product, QStringLiteral("Veldmark")));
}

// Two spellings of one folder as canonical Linux paths, compared case-sensitively.
bool sameFolder(const QString &a, const QString &b)
{
    const auto canonical = [](const QString &path) {
        const QString resolved = QFileInfo(path).canonicalFilePath();
        return resolved.isEmpty() ? QDir::cleanPath(QDir::fromNativeSeparators(path)) : resolved;
    };
    return canonical(a) == canonical(b);
}

void removeMenuEntries(const QStringList &names)
{
    const QString folder = ShellFolders::startMenuDir() + QLatin1Char('/') + kMenuFolder;
    for (const QString &name : names) {
        const QString entry = folder + QLatin1Char('/') + linkName(name) + QStringLiteral(".desktop");
        qInfo().noquote() << "delete start menu file " << entry;
        if (QFileInfo(entry).isDir())
            qWarning() << "delete start menu file failed";
        else
            QFile::remove(entry);
    }
    if (QFileInfo(folder).isDir() && !QFileInfo(folder).isSymLink())
        SafeRemoval::removeFolder(folder, true, false);
    else
        QFile::remove(folder);
}

void removeDesktopLink(const QString &displayName)
{
    const QString link = ShellFolders::desktopDir() + QLatin1Char('/') + linkName(displayName) + QStringLiteral(".desktop");
    qInfo() << "delete desktop lnk file";
    if (!isRemovablePath(link) || QFileInfo(link).isDir()) {
        qWarning() << "delete desktop lnk file not exist";
        return;
    }
    if (QFile::remove(link))
        qInfo().noquote() << "delete success:" << link;
    else
        qInfo().noquote() << "delete failed:" << link;
}

// The uninstall entry loses every value and subkey; the key itself stays, empty.
void emptyUninstallEntry()
{
    const RegistryKey entry = CommonSDKTools::uninstallRegistry();
    for (const QString &name : RegistryStore::valueNames(entry.hive(), entry.keyPath()))
        RegistryStore::removeValue(entry.hive(), entry.keyPath(), name);
    const QString file = RegistryStore::keyFile(entry.hive(), entry.keyPath());
    const QString subkeys = file.chopped(4); // "<key>.ini" holds the values, "<key>/" the subkeys
    if (QFileInfo(subkeys).isDir())
        SafeRemoval::removeFolder(subkeys, true, false);
    if (!QFileInfo::exists(file)) {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile empty(file);
        empty.open(QIODevice::WriteOnly);
    }
}

void removeConfigIni()
{
    const QString file = PlatformPaths::programDir() + QStringLiteral("/config.ini");
    if (!QFileInfo::exists(file)) {
        qWarning().noquote() << "[VeldmakLauncherUninstaller] ReadConfigIni file not exist" << file;
        return;
    }
    qInfo().noquote() << "[VeldmakLauncherUninstaller] ReadConfigIni file exist" << file;
    if (QFile::remove(file))
        qInfo() << "[VeldmakLauncherUninstaller] ReadConfigIni file delete";
    else
        qWarning().noquote() << "[VeldmakLauncherUninstaller] ReadConfigIni file delete failed" << file;
}

} // namespace

void VeldmakLauncherUninstaller::onFinishedBtnClicked()
{
    const RegistryKey entry = CommonSDKTools::uninstallRegistry();
    const QString displayName = entry.value(QStringLiteral("DisplayName")).toString();
    const QString uninstallName = entry.value(QStringLiteral("DisplayUninstallName")).toString();
    removeMenuEntries({displayName, uninstallName});
    removeDesktopLink(displayName);
    emptyUninstallEntry();
    CommonSDKTools::installRegistry().remove(QStringLiteral("installKey"));
    AutoStart::remove(QStringLiteral("VeldmarkLauncherGlobal"));
    cps_info_store::RemoveBackup();
    removeConfigIni();
    DeleteSelf(programPath.isEmpty() ? QCoreApplication::applicationFilePath() : programPath);
    close();
}

void VeldmakLauncherUninstaller::DeleteSelf(const QString &exe)
{
    if (exe.isEmpty() || !QDir::isAbsolutePath(exe))
        return;
    const QString temp = QDir::tempPath();
    const QString pid = QString::number(QCoreApplication::applicationPid());
    const QString log = temp + QStringLiteral("/del_self_") + pid + QStringLiteral(".log");
    const QString root = QFileInfo(exe).absolutePath();
    const bool tryRemove = !registryInstallPath.isEmpty() && root != QLatin1String("/")
                           && sameFolder(registryInstallPath, root);
    qInfo().noquote() << "[DeleteSelf] exe =" << exe;
    qInfo().noquote() << "[DeleteSelf] bat =" << QString::fromLatin1(kDeleteSelfScript);
    qInfo().noquote() << "[DeleteSelf] log =" << log;
    qInfo().noquote() << "[DeleteSelf] install root =" << root << " registry install path =" << registryInstallPath
                      << " tryRemove =" << (tryRemove ? "true" : "false");
    const QStringList values{exe,
                             root,
                             log,
                             tryRemove ? QStringLiteral("1") : QStringLiteral("0"),
                             QString::fromStdString(uninstaller_core::settings::deleteSelfRetryPauseSeconds()),
                             QString::fromStdString(uninstaller_core::settings::deleteSelfRootPauseSeconds())};
    QProcess process;
    process.setProgram(QStringLiteral("/bin/sh"));
    process.setArguments(QStringList{QStringLiteral("-c"), QString::fromLatin1(kDeleteSelfScript), QStringLiteral("sh")}
                         + values);
    process.setWorkingDirectory(temp);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    const bool started = process.startDetached();
    qInfo().noquote() << "[DeleteSelf] startDetached=" << (started ? "true" : "false");
}
