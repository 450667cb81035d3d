/*
 * Runs the world generator as a child process and reads back what it wrote. generate() goes
 * through runWorld(), and fileDigests() through fullMd5(). The functions share no state; failure
 * comes back as false or an empty value, so callers have to check.
 */
#include "WorldFixture.h"

#include "TestEnvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>

namespace WorldFixture {

bool runWorld(const QStringList &arguments, const QString &workingDir)
{
    QProcess world;
    world.setProcessChannelMode(QProcess::ForwardedChannels);
    if (!workingDir.isEmpty())
        world.setWorkingDirectory(workingDir);
    world.start(TestEnvironment::python(), QStringList{TestEnvironment::peersDir() + "/world/world.py"} + arguments);
    // A timeout or failed start makes waitForFinished() false; the exit code means something only
    // after a normal exit.
    return world.waitForFinished(240000) && world.exitStatus() == QProcess::NormalExit && world.exitCode() == 0;
}

bool generate(const QString &folder, int seed, const QString &workingDir)
{
    // Made absolute so that it still holds when the child runs in another working directory.
    const QString build = QDir(TestEnvironment::testBinDir()).absoluteFilePath("..");
    return runWorld({"generate", "--out", folder, "--build", build, "--seed", QString::number(seed)}, workingDir);
}

QJsonObject readIndex(const QString &folder)
{
    return QJsonDocument::fromJson(TestEnvironment::readFile(folder + "/world.json")).object();
}

QMap<QString, QString> fileDigests(const QString &folder)
{
    QMap<QString, QString> digests;
    // Hidden files are included, so a stray one shows up in a comparison.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    const QDir root(folder);
    while (it.hasNext()) {
        const QString path = it.next();
        digests.insert(root.relativeFilePath(path), fullMd5(path));
    }
    return digests;
}

QString headTailMd5(const QString &path)
{
    constexpr qint64 window = 1048576;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash md5(QCryptographicHash::Md5);
    md5.addData(file.read(window));
    // A file of up to 1 MiB is hashed once. For 1.5 MiB the second read starts at 0.5 MiB, so the
    // middle 0.5 MiB goes into the hash twice.
    if (file.size() > window) {
        file.seek(file.size() - window);
        md5.addData(file.read(window));
    }
    return QString::fromLatin1(md5.result().toHex());
}

QString fullMd5(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash md5(QCryptographicHash::Md5);
    md5.addData(&file);
    return QString::fromLatin1(md5.result().toHex());
}

} // namespace WorldFixture
