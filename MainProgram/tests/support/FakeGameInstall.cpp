#include "FakeGameInstall.h"

#include "platform/ProgramNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

namespace {

bool copyExecutable(const QString &program, const QString &target)
{
    QDir().mkpath(QFileInfo(target).absolutePath());
    // QFile::copy refuses to overwrite, so a target left by an earlier install has to go first; a
    // missing one is simply not removed.
    QFile::remove(target);
    const QString built = QDir(qEnvironmentVariable("VELDMARK_TEST_BIN_DIR")).filePath(program);
    return QFile::copy(built, target)
           && QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::ExeOwner);
}

} // namespace

namespace fakegame {

bool installClient(const QString &root)
{
    const QString binaries = QDir(root).filePath(QStringLiteral("Veldmark/Binaries/Win64"));
    return copyExecutable(QStringLiteral("fakegame_client"), QDir(root).filePath(QLatin1String(programs::kGameClient)))
           && copyExecutable(QStringLiteral("fakegame_client"),
                             QDir(binaries).filePath(QLatin1String(programs::kGameClientShipping)));
}

bool installMonitor(const QString &folder)
{
    return copyExecutable(QStringLiteral("fakemonitor"), QDir(folder).filePath(QLatin1String(programs::kMonitor)));
}

QJsonObject readRecord(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Text that is not JSON, or whose top level is not an object, gives an empty object too.
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace fakegame
