// The files the launcher keeps in the bound game folder and that folder's disk kind.
#include "NxSDKTools/NxSDKTools.h"

#include "GameStateSource.h"
#include "LoginStateSource.h"

#include "commontool/OffThreadWait.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>

namespace {

const QString kEngineFolder = QStringLiteral("Engine");
const QString kEngineIdFile = QStringLiteral(".system");

QString boundGameFolder()
{
    return GameStateSource::current()->veldmarkPath();
}

// The tracker's thread and the GUI thread both ask; the answer and its flag go together.
struct GameDiskAnswer
{
    QMutex mutex;
    bool decided = false;
    bool onSsd = false;
};

GameDiskAnswer &gameDiskAnswer()
{
    static GameDiskAnswer answer;
    return answer;
}

bool writeEngineIdFile(const QString &engineDir, const QString &uid)
{
    QSaveFile file(QDir(engineDir).filePath(kEngineIdFile));
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning().noquote() << "[tryWriteSdkUidToSystemConf] open file failed:" << file.fileName();
        return false;
    }
    file.write(uid.toUtf8());
    if (!file.commit()) {
        qWarning().noquote() << "[tryWriteSdkUidToSystemConf] commit failed:" << file.fileName();
        return false;
    }
    return true;
}

QString readEngineIdFile(const QString &base)
{
    // Without a bound folder the path would name a file at the top of the file system.
    if (base.isEmpty())
        return QString();
    QFile file(QDir(base).filePath(kEngineFolder + QLatin1Char('/') + kEngineIdFile));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// Writes uid into the bound folder's engine file unless it holds it already.
bool writeEngineIdFileOnce(const QString &base, const QString &uid)
{
    if (readEngineIdFile(base) == uid)
        return false;
    if (base.isEmpty() || !QFileInfo(base).isDir()) {
        qWarning().noquote() << "[tryWriteSdkUidToSystemConf] basePath is empty or not exists:" << base;
        return false;
    }
    const QString engineDir = QDir(base).filePath(kEngineFolder);
    if (!QDir().mkpath(engineDir)) {
        qWarning().noquote() << "[tryWriteSdkUidToSystemConf] mkpath engineDir failed:" << engineDir;
        return false;
    }
    return writeEngineIdFile(engineDir, uid);
}

} // namespace

QString NxSDKTools::readEngineSystemFile()
{
    return readEngineIdFile(boundGameFolder());
}

bool NxSDKTools::tryWriteSdkUidToSystemConf()
{
    const QString uid = LoginStateSource::current()->loginTrackId();
    if (uid.isEmpty())
        return false;
    const QString base = boundGameFolder();
    // The file is synced as it is replaced: the GUI thread does not wait on the disk for it.
    bool written = false;
    OffThreadWait::run([&] { written = writeEngineIdFileOnce(base, uid); });
    return written;
}

bool NxSDKTools::isGameInstallPathOnSsd(bool refresh)
{
    GameDiskAnswer &answer = gameDiskAnswer();
    QMutexLocker lock(&answer.mutex);
    if (!answer.decided || refresh) {
        const QString path = boundGameFolder();
        if (!path.isEmpty() && QFile::exists(path))
            answer.onSsd = IsSSD(path);
        answer.decided = true;
    }
    return answer.onSsd;
}
