#include "StagedInstall.h"

#include "UpdateHalt.h"
#include "UpdateOrder.h"

#include "platform/PlatformFiles.h"
#include "platform/ProgramNames.h"
#include "platform/SafeRemoval.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

const char kUninstaller[] = "Uninstaller";
// Inside the staging folder; the archive's entries are the stub, the uninstaller and the
// version folder, none of which begins with a dot.
const char kMarker[] = ".switching";
const char kOldUninstaller[] = ".Uninstaller.old";
const char kDisplaced[] = ".displaced";

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool exists(const QString &path)
{
    // A dangling link counts: it is an entry a rename would meet.
    return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
}

bool moveEntry(const QString &from, const QString &to, QString *error)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return fail(error, QStringLiteral("rename %1 -> %2: %3").arg(from, to, errnoText()));
    return true;
}

bool syncPath(const QString &path, bool folder)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// A second name for file inside the staging folder, so that the file can be put back after
// its place was taken: a hard link on the same file system, else a synced copy.
bool keepCopy(const QString &file, const QString &copy, QString *error)
{
    QFile::remove(copy);
    if (::link(QFile::encodeName(file).constData(), QFile::encodeName(copy).constData()) == 0)
        return true;
    if (!QFile::copy(file, copy))
        return fail(error, QStringLiteral("cannot keep %1 as %2").arg(file, copy));
    return syncPath(copy, false) || fail(error, QStringLiteral("cannot sync %1").arg(copy));
}

bool removeTree(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isDir())
        return QFile::remove(path) || !exists(path);
    return SafeRemoval::removeFolder(path, true, false);
}

} // namespace

StagedInstall::StagedInstall(const QString &root, const QString &version)
    : m_root(QDir::cleanPath(root))
    , m_version(version)
{
}

QString StagedInstall::prefix()
{
    return QStringLiteral(".update-");
}

QString StagedInstall::stagingFolder() const
{
    return m_root + QLatin1Char('/') + prefix() + m_version;
}

QString StagedInstall::stagedVersionFolder() const
{
    return stagedFile(m_version);
}

QString StagedInstall::stagedFile(const QString &name) const
{
    return stagingFolder() + QLatin1Char('/') + name;
}

QString StagedInstall::markerFile() const
{
    return stagedFile(QLatin1String(kMarker));
}

bool StagedInstall::prepare(QString *error) const
{
    if (exists(stagingFolder()) && !discard())
        return fail(error, QStringLiteral("cannot remove the earlier staging folder %1").arg(stagingFolder()));
    if (!QDir().mkpath(stagingFolder()))
        return fail(error, QStringLiteral("cannot make %1").arg(stagingFolder()));
    return true;
}

bool StagedInstall::isComplete(QString *error) const
{
    const QFileInfo stub(stagedFile(QLatin1String(programs::kLauncherStart)));
    const QFileInfo main(stagedVersionFolder() + QLatin1Char('/') + QLatin1String(programs::kLauncher));
    for (const QFileInfo &program : {stub, main}) {
        if (program.isSymLink() || !program.isFile() || !program.isExecutable())
            return fail(error, QStringLiteral("the archive did not give %1").arg(program.filePath()));
    }
    return true;
}

bool StagedInstall::sync(QString *error) const
{
    QDirIterator walk(stagingFolder(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QFileInfo entry(walk.next());
        if (entry.isSymLink())
            continue;
        if (!syncPath(entry.filePath(), entry.isDir()))
            return fail(error, QStringLiteral("cannot sync %1: %2").arg(entry.filePath(), errnoText()));
    }
    return syncPath(stagingFolder(), true) || fail(error, QStringLiteral("cannot sync %1").arg(stagingFolder()));
}

bool StagedInstall::switchOver(const QString &oldFolderName, QString *error)
{
    const QByteArray marker = (m_version + QLatin1Char('\n') + oldFolderName + QLatin1Char('\n')).toUtf8();
    if (!PlatformFiles::replaceFileAtomically(markerFile(), marker, error))
        return false;
    // A folder of the new version's name that the stub does not start (the stub starts the
    // version this updater came with) is what an earlier, broken attempt left: it goes with the
    // staging folder.
    const QString target = m_root + QLatin1Char('/') + m_version;
    if (exists(target) && !moveEntry(target, stagedFile(QLatin1String(kDisplaced)), error))
        return false;
    if (!moveEntry(stagedVersionFolder(), target, error))
        return false;
    PlatformFiles::syncFolder(m_root);
    haltForTests("folder-moved");

    const QString uninstaller = m_root + QLatin1Char('/') + QLatin1String(kUninstaller);
    const QString stagedUninstaller = stagedFile(QLatin1String(kUninstaller));
    if (QFileInfo(stagedUninstaller).isFile()) {
        if ((exists(uninstaller) && !keepCopy(uninstaller, stagedFile(QLatin1String(kOldUninstaller)), error))
            || !PlatformFiles::renameOver(stagedUninstaller, uninstaller, error)) {
            rollBack(nullptr);
            return false;
        }
        haltForTests("uninstaller-moved");
    }

    const QString stub = m_root + QLatin1Char('/') + QLatin1String(programs::kLauncherStart);
    if (!PlatformFiles::renameOver(stagedFile(QLatin1String(programs::kLauncherStart)), stub, error)) {
        rollBack(nullptr);
        return false;
    }
    haltForTests("stub-moved");
    return true;
}

// Puts back what the switch moved, as long as the stub is still in the staging folder (so the
// stub in the root still starts the old version): the old uninstaller, then the version folder.
bool StagedInstall::rollBack(QString *error)
{
    if (!exists(stagedFile(QLatin1String(programs::kLauncherStart))))
        return fail(error, QStringLiteral("the stub has been switched already"));
    const QString oldUninstaller = stagedFile(QLatin1String(kOldUninstaller));
    if (!exists(stagedFile(QLatin1String(kUninstaller))) && exists(oldUninstaller)
        && !PlatformFiles::renameOver(oldUninstaller, m_root + QLatin1Char('/') + QLatin1String(kUninstaller), error))
        return false;
    const QString target = m_root + QLatin1Char('/') + m_version;
    if (exists(markerFile()) && !exists(stagedVersionFolder()) && exists(target)
        && !moveEntry(target, stagedVersionFolder(), error))
        return false;
    PlatformFiles::syncFolder(m_root);
    return true;
}

bool StagedInstall::discard() const
{
    return removeTree(stagingFolder());
}

QList<StagedInstall::Recovery> StagedInstall::recover(const QString &root)
{
    QList<Recovery> found;
    const QStringList names = QDir(root).entryList({prefix() + QLatin1Char('*')},
                                                   QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    for (const QString &name : names) {
        const QString version = name.mid(prefix().size());
        StagedInstall staged(root, version);
        Recovery recovery;
        recovery.stagingFolder = staged.stagingFolder();
        recovery.version = version;
        const QList<QByteArray> marker = [&] {
            QFile file(staged.markerFile());
            return file.open(QIODevice::ReadOnly) ? file.readAll().split('\n') : QList<QByteArray>();
        }();
        if (marker.size() > 1 && isSafeVersionName(QString::fromUtf8(marker.at(1))))
            recovery.oldFolder = QString::fromUtf8(marker.at(1));
        if (!isSafeVersionName(version) || QFileInfo(recovery.stagingFolder).isSymLink()) {
            // Not a name this updater gives: removed as a link or a folder, never followed.
            recovery.outcome = removeTree(recovery.stagingFolder) ? Outcome::Removed : Outcome::Failed;
            found << recovery;
            continue;
        }
        if (!exists(staged.markerFile())) {
            recovery.outcome = staged.discard() ? Outcome::Removed : Outcome::Failed;
        } else if (exists(staged.stagedFile(QLatin1String(programs::kLauncherStart)))) {
            // Cut short before the stub's rename: the stub has started the old version all the
            // while, and that version has run with its own settings since, perhaps changed them.
            // Rolling forward would put the new version in front of settings copied before those
            // changes, so the switch is undone and the update is offered again.
            recovery.outcome = staged.rollBack(nullptr) && staged.discard() ? Outcome::RolledBack : Outcome::Failed;
        } else {
            // Cut short after the stub's rename: the new version, complete with the settings it was
            // given, is what the stub starts and may have run already; going back would lose what
            // it wrote. Only the staging folder's rest is left to remove.
            recovery.outcome = staged.discard() ? Outcome::Completed : Outcome::Failed;
        }
        found << recovery;
    }
    return found;
}
