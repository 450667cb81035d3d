#include "Game/View/selectpath/selectpathenvironment.h"

#include "Game/View/selectpath/installvolumes.h"
#include "NxSDKTools/NxSDKTools.h"

#include "commontool/OffThreadWait.h"
#include "platform/PlatformFiles.h"
#include "platform/PlatformPaths.h"
#include "platform/ProgramNames.h"
#include "translation/TranslationManager.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStorageInfo>

void readFolderFacts(const QString &path, PathFacts *facts)
{
    const QDir dir(path);
    facts->hasEntries =
        dir.exists() && !dir.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty();
    facts->holdsGame = QFileInfo(dir.filePath(QLatin1String(programs::kGameClient))).isFile();
}

namespace {

// The facts of a path as the disk tells them: its volume, the free space there, the disk kind
// and what the folder holds.
PathFacts measureOnDisk(const QString &path)
{
    PathFacts facts;
    facts.mountPoint = NxSDKTools::storageInfoForPath(path).rootPath();
    facts.freeBytes = PlatformFiles::freeBytes(path);
    facts.isSsd = NxSDKTools::IsSSD(path);
    readFolderFacts(path, &facts);
    return facts;
}

} // namespace

SelectPathEnvironment SelectPathEnvironment::system()
{
    SelectPathEnvironment environment;
    environment.programDir = PlatformPaths::programDir();
    const QString programDir = environment.programDir;
    // Every volume and every disk under it is asked (its mount, its free space, whether it
    // rotates), and each answer may wait on the device: the readings run on a thread of their
    // own while the window keeps painting, and the dialog goes on with their answers.
    environment.drives = [programDir] {
        QList<DriveInfo> drives;
        OffThreadWait::run([&] { drives = installvolumes::collectDrives(programDir, QDir::homePath()); });
        return drives;
    };
    environment.pickFolder = [](QWidget *parent) {
        const QString title =
            TranslationManager::instance()->translate(QStringLiteral("select dir"), QStringLiteral("Global"));
        return QFileDialog::getExistingDirectory(parent, title, QString(), QFileDialog::ShowDirsOnly);
    };
    environment.measure = [](const QString &path) {
        PathFacts facts;
        OffThreadWait::run([&] { facts = measureOnDisk(path); });
        return facts;
    };
    return environment;
}
