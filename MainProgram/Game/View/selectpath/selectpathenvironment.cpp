#include "Game/View/selectpath/selectpathenvironment.h"

#include "Game/View/selectpath/installvolumes.h"
#include "NxSDKTools/NxSDKTools.h"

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

SelectPathEnvironment SelectPathEnvironment::system()
{
    SelectPathEnvironment environment;
    environment.programDir = PlatformPaths::programDir();
    const QString programDir = environment.programDir;
    environment.drives = [programDir] { return installvolumes::collectDrives(programDir, QDir::homePath()); };
    environment.pickFolder = [](QWidget *parent) {
        const QString title =
            TranslationManager::instance()->translate(QStringLiteral("select dir"), QStringLiteral("Global"));
        return QFileDialog::getExistingDirectory(parent, title, QString(), QFileDialog::ShowDirsOnly);
    };
    environment.measure = [](const QString &path) {
        PathFacts facts;
        facts.mountPoint = NxSDKTools::storageInfoForPath(path).rootPath();
        facts.freeBytes = PlatformFiles::freeBytes(path);
        facts.isSsd = NxSDKTools::IsSSD(path);
        readFolderFacts(path, &facts);
        return facts;
    };
    return environment;
}
