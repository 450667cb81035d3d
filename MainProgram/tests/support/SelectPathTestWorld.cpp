/*
 * Builds an environment for folder selection from made-up volumes. Volumes, picked folder and
 * installed folders are set on this object, and environment() wraps them in callbacks.
 */
#include "SelectPathTestWorld.h"

#include <QDir>

SelectPathTestWorld::SelectPathTestWorld()
{
    QDir().mkpath(programDir());
}

SelectPathTestWorld::SelectPathTestWorld(const QString &shownRoot)
    : m_shownRoot(shownRoot)
{
}

QString SelectPathTestWorld::path(const QString &relative) const
{
    return m_shownRoot.isEmpty() ? m_root.filePath(relative) : m_shownRoot + QLatin1Char('/') + relative;
}

QString SelectPathTestWorld::addVolume(const QString &name, qint64 freeBytes, bool isSsd, bool isLauncher)
{
    DriveInfo drive;
    drive.rootPath = path(name);
    drive.driveLetter = drive.rootPath;
    drive.bytesAvailable = freeBytes;
    drive.bytesTotal = freeBytes * 2;
    drive.isSsd = isSsd;
    drive.isLauncherDrive = isLauncher;
    // The launcher's volume offers the folder above the program's bin folder; other volumes offer
    // their root.
    drive.installBase = isLauncher ? path(QStringLiteral("fast/Launcher")) : drive.rootPath;
    if (m_shownRoot.isEmpty())
        QDir().mkpath(drive.rootPath);
    m_drives.append(drive);
    return drive.rootPath;
}

SelectPathEnvironment SelectPathTestWorld::environment() const
{
    SelectPathEnvironment environment;
    environment.programDir = programDir();
    // Drives and installed folders are copied here, so add them before calling environment(). The
    // picked folder is read through this, so it may change later, but this object must outlive the
    // callbacks.
    const QList<DriveInfo> drives = m_drives;
    environment.drives = [drives] { return drives; };
    environment.pickFolder = [this](QWidget *) { return m_picked; };
    const QStringList installed = m_installed;
    environment.measure = [drives, installed](const QString &path) {
        PathFacts facts;
        readFolderFacts(path, &facts);
        facts.holdsGame = facts.holdsGame || installed.contains(path);
        for (const DriveInfo &drive : drives) {
            // The added slash keeps "/x/fast2" off the volume "/x/fast". A volume replaces the
            // measured mount point only when its path is longer, so the innermost one wins.
            if ((path == drive.rootPath || path.startsWith(drive.rootPath + QLatin1Char('/')))
                && drive.rootPath.size() > facts.mountPoint.size()) {
                facts.mountPoint = drive.rootPath;
                facts.freeBytes = drive.bytesAvailable;
                facts.isSsd = drive.isSsd;
            }
        }
        return facts;
    };
    return environment;
}
