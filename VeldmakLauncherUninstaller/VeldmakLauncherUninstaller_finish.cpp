// The finishing steps: what the installer registered goes (start-menu entries, the desktop
// link, the uninstall entry's values, the install key, the auto-start value, the channel
// backup and "config.ini"), then a detached script removes this program and, when it runs from
// the registered install root, that root once it is empty.
#include "VeldmakLauncherUninstaller.h"

#include "UninstallChecks.h"

#include "commontool/CommonSDKTools.h"
#include "cps/CpsInfoStore.h"
#include "platform/AutoStart.h"
#include "platform/DetachedShell.h"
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
#include <QProcessEnvironment>
#include <QtDebug>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kMenuFolder = QStringLiteral("VeldmarkLauncherGlobal");

// Removes the program ($1) once it has ended, tried every $4 seconds up to 30 times; with $3 = 1
// then the install root ($2), which rmdir takes only when empty, every $5 seconds up to 30
// times. Each step is logged to standard output, the log the program opened for it. The values
// arrive only as positional parameters.
const char kDeleteSelfScript[] = R"(echo "===== START ====="
retry=0
while :; do
  retry=$((retry + 1))
  sleep "$4"
  echo "try delete"
  rm -f -- "$1" > /dev/null 2>&1
  if [ ! -e "$1" ]; then
    echo "delete success"
    break
  fi
  echo "delete failed retry"
  if [ "$retry" -ge 30 ]; then
    echo "delete exe give up"
    echo "delete self"
    exit 0
  fi
done
if [ "$3" = 1 ]; then
  rootRetry=0
  while [ -d "$2" ]; do
    rootRetry=$((rootRetry + 1))
    rmdir -- "$2" > /dev/null 2>&1
    [ -d "$2" ] || break
    if [ "$rootRetry" -ge 30 ]; then
      echo "remove install root failed, directory not empty or in use"
      echo "delete self"
      exit 0
    fi
    sleep "$5"
  done
  echo "remove install root success"
fi
echo "delete self"
)";

// Creates the log as a new file of our own, never through a name another user of the shared
// temporary folder prepared: O_EXCL refuses an existing name and O_NOFOLLOW a link. When the
// name is taken, the log goes into a private folder made for it. The descriptor, or -1, and
// the path it was created at.
int createSelfDeletionLog(const QString &temp, const QString &name, QString *path)
{
    const auto create = [](const QString &file) {
        return ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0600);
    };
    *path = temp + QLatin1Char('/') + name + QStringLiteral(".log");
    int fd = create(*path);
    if (fd >= 0)
        return fd;
    qWarning().noquote() << "[DeleteSelf] log name taken, using a private folder:" << *path;
    QByteArray folder = QFile::encodeName(temp + QLatin1Char('/') + name + QStringLiteral(".XXXXXX"));
    if (!::mkdtemp(folder.data())) {
        path->clear();
        return -1;
    }
    *path = QFile::decodeName(folder) + QLatin1Char('/') + name + QStringLiteral(".log");
    fd = create(*path);
    if (fd < 0)
        path->clear();
    return fd;
}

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
    // The launcher reads the file through QSettings, whose lock file stays behind when the
    // launcher is ended while it holds it (as the run's kill does): the install root could not
    // be removed with it in place.
    const QString settingsLock = file + QStringLiteral(".lock");
    if (QFileInfo::exists(settingsLock) && !QFile::remove(settingsLock))
        qWarning().noquote() << "[VeldmakLauncherUninstaller] ReadConfigIni lock delete failed" << settingsLock;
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
    QString log;
    const int logFd = createSelfDeletionLog(temp, QStringLiteral("del_self_") + pid, &log);
    const QString root = QFileInfo(exe).absolutePath();
    const bool tryRemove = !registryInstallPath.isEmpty() && root != QLatin1String("/")
                           && sameFolder(registryInstallPath, root);
    qInfo().noquote() << "[DeleteSelf] exe =" << exe;
    qInfo().noquote() << "[DeleteSelf] bat =" << QString::fromLatin1(kDeleteSelfScript);
    qInfo().noquote() << "[DeleteSelf] log =" << (logFd >= 0 ? log : QStringLiteral("(none, not created)"));
    qInfo().noquote() << "[DeleteSelf] install root =" << root << " registry install path =" << registryInstallPath
                      << " tryRemove =" << (tryRemove ? "true" : "false");
    const QStringList values{exe,
                             root,
                             tryRemove ? QStringLiteral("1") : QStringLiteral("0"),
                             QString::fromStdString(uninstaller_core::settings::deleteSelfRetryPauseSeconds()),
                             QString::fromStdString(uninstaller_core::settings::deleteSelfRootPauseSeconds())};
    const bool started = DetachedShell::start(QString::fromLatin1(kDeleteSelfScript), values, temp,
                                              QProcessEnvironment(), nullptr, logFd);
    if (logFd >= 0)
        ::close(logFd);
    qInfo().noquote() << "[DeleteSelf] startDetached=" << (started ? "true" : "false");
}
