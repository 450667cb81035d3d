// The old version folder's removal after the updater has gone, and the start-menu pins that
// still start the old version's program.
#include "Update.h"

#include "UpdateEvents.h"
#include "UpdateOrder.h"
#include "UpdaterTools.h"

#include "platform/DesktopEntry.h"
#include "platform/DetachedShell.h"
#include "platform/PlatformPaths.h"
#include "platform/ProgramNames.h"
#include "platform/SafeRemoval.h"
#include "platform/ShellFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QtDebug>

#include <sys/stat.h>

using Step = TraceLogEnum::LauncherUpdateExeStep;

namespace {

// Waits for the updater to be gone, then removes the folder; links inside are removed, never
// followed, and the walk stays on the folder's own file system.
const QString kRemovalScript = QStringLiteral(
    "sleep 3\n"
    "if [ -n \"$VM_TARGET\" ]; then rm -rf --one-file-system -- \"$VM_TARGET\"; fi\n");

unsigned fileMode(const QString &file)
{
    struct stat status {};
    return ::stat(QFile::encodeName(file).constData(), &status) == 0 ? unsigned(status.st_mode & 07777) : 0644u;
}

} // namespace

bool Update::oldFolderRemovable() const
{
    const QFileInfo old(PlatformPaths::programDir());
    const QString root = installRoot();
    if (m_newVersion.isEmpty() || QDir::cleanPath(old.absoluteFilePath()) == QDir::cleanPath(newFolder()))
        return false;
    if (!isSafeVersionName(old.fileName()) || QDir::cleanPath(old.absolutePath()) != QDir::cleanPath(root))
        return false;
    // An updater run from the install root itself would take the whole installation.
    if (QFileInfo::exists(old.absoluteFilePath() + QLatin1Char('/') + QLatin1String(programs::kLauncherStart)))
        return false;
    // The root is an installation: it holds the stub, or (the stub could not be started because
    // it is missing) the new version's main program, which the archive just put there.
    if (!QFileInfo::exists(root + QLatin1Char('/') + QLatin1String(programs::kLauncherStart))
        && !QFileInfo::exists(newFolder() + QLatin1Char('/') + QLatin1String(programs::kLauncher)))
        return false;
    return !SafeRemoval::isProtectedFolder(old.absoluteFilePath());
}

void Update::deleteOldData()
{
    if (!m_oldDataArmed)
        return;
    const QString tmp = NxSDKTools::appDataTmpDir();
    const QString target = PlatformPaths::programDir();
    qInfo().noquote() << "[Update]" << updateStepPrefix(Step::DeleteOldData)
                      << " start delete old data, bat file path: " << tmp << "delete dir is : " << target;
    qInfo().noquote() << "[Update]" << updateStepPrefix(Step::DeleteOldData_BatFileData) << "bat file data:"
                      << kRemovalScript;
    QProcessEnvironment child;
    child.insert(QStringLiteral("VM_TARGET"), target);
    qint64 pid = 0;
    if (DetachedShell::start(kRemovalScript, {}, tmp, child, &pid))
        qInfo().noquote() << "[Update]" << updateStepPrefix(Step::DeleteOldData_Success) << " delete old data success";
    else
        qCritical().noquote() << "[Update]" << updateStepPrefix(Step::DeleteOldData_Failed)
                              << "open bat file failed: " << tmp << "error:" << pid;
    m_oldDataArmed = false;
}

void Update::fixTaskbarShortcut(const QString &oldPath, const QString &newPath)
{
    qInfo().noquote() << "[Update]" << updateStepPrefix(Step::UpdateConfig_FixTaskbarShortCut)
                      << "fix taskbar shortcut start, oldPath:" << oldPath << ", newPath:" << newPath;
    const QString oldProgram = QDir::toNativeSeparators(oldPath);
    const QString newProgram = QDir::toNativeSeparators(newPath);
    const QString folder = ShellFolders::startMenuDir();
    if (!QFileInfo(folder).isDir()) {
        qInfo().noquote() << "[Update]" << updateStepPrefix(Step::UpdateConfig_FixTaskbarShortCut_NoFolder)
                          << "taskbar folder not found:" << folder;
        return;
    }
    const QStringList pins = QDir(folder).entryList({QStringLiteral("*.desktop")}, QDir::Files, QDir::NoSort);
    for (const QString &name : pins) {
        const QString file = folder + QLatin1Char('/') + name;
        DesktopEntry entry;
        if (!DesktopEntry::read(file, &entry) || entry.exec.isEmpty() || entry.exec.first() != oldProgram)
            continue;
        qInfo().noquote() << "[Update]" << updateStepPrefix(Step::UpdateConfig_FixTaskbarShortCut_Found)
                          << "need to replace:" << name;
        entry.exec[0] = newProgram;
        if (entry.write(file, fileMode(file)))
            qInfo().noquote() << "[Update]" << updateStepPrefix(Step::UpdateConfig_FixTaskbarShortCut_Success)
                              << "replace SUCCESS:" << name;
        else
            qWarning().noquote() << "[Update]" << updateStepPrefix(Step::UpdateConfig_FixTaskbarShortCut_Failed)
                                 << "replace FAILED:" << name;
        return;
    }
    qInfo().noquote() << "[Update]" << updateStepPrefix(Step::UpdateConfig_FixTaskbarShortCut_UnNeedFix)
                      << "no matching shortcut found, un need fix, oldPath:" << oldPath;
}
