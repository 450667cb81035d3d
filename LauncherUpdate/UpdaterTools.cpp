/*
 * Carries the launcher's settings file to a new place and reports the machine's OpenGL driver,
 * with the folder helpers the updater needs around that. A settings carry-over tries the strictest
 * way first: parsed and rewritten as JSON, then copied byte for byte, and with no source at all an
 * empty array is written. JSON reads and writes run under the mutex of InfoFile, while the byte
 * copy relies on a temporary file and a rename. The driver strings are asked once and shared by
 * later callers.
 */
#include "UpdaterTools.h"

#include "commontool/CommonSDKTools.h"
#include "commontool/InfoFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QThread>
#include <QtDebug>

#include <cstdio>
#include <mutex>

namespace {

void makeParentFolder(const QString &path)
{
    const QString folder = QFileInfo(path).path();
    if (!folder.isEmpty())
        QDir().mkpath(folder);
}

// The name ends in a slash so that callers can append a file name directly. It is returned even
// when the folder could not be made, so a failure shows only when a file is opened there.
QString appDataSubFolder(const QString &name)
{
    const QString folder = CommonSDKTools::launcherAppDataRoot() + name + QLatin1Char('/');
    if (!QDir(folder).exists())
        QDir().mkpath(folder);
    return folder;
}

bool writeMinimalConf(const QString &target)
{
    QMutexLocker locker(&InfoFile::infoFileMutex());
    return InfoFile::saveJsonToFileAtomicReplace(target, QJsonArray());
}

// Step 5 of the carry-over: true when the source's array now stands at the target.
bool migrateAsJson(const QString &source, const QString &target)
{
    // Held over both the load and the save, so no other holder of this mutex can change a settings
    // file in between. It is released on return, before the caller's byte copy starts.
    QMutexLocker locker(&InfoFile::infoFileMutex());
    const LoadJsonResult loaded = InfoFile::loadJsonFromFileWithRetry(source, 3);
    if (loaded.status != InfoFile::Loaded) {
        qWarning().noquote() << "[NxSDKTools] copyAppConfDat: load source failed status" << loaded.status
                             << ", try binary copy";
        return false;
    }
    if (!InfoFile::saveJsonToFileAtomicReplace(target, loaded.array)) {
        qWarning().noquote() << "[NxSDKTools] copyAppConfDat: save target failed" << target;
        return false;
    }
    qInfo().noquote() << "[NxSDKTools] copyAppConfDat: migrated via JSON" << target;
    return true;
}

} // namespace

bool NxSDKTools::copyAppConfDat(const QString &source, const QString &target)
{
    makeParentFolder(target);
    const QFileInfo sourceInfo(source);
    // A false here covers an unreadable source as well as a failed save; both go on to the byte
    // copy below.
    if (sourceInfo.exists() && sourceInfo.size() > 0 && migrateAsJson(source, target))
        return true;
    if (sourceInfo.exists()) {
        if (copyFileAtomically(source, target)) {
            qInfo().noquote() << "[NxSDKTools] copyAppConfDat: binary fallback ok" << target;
            return true;
        }
        qWarning().noquote() << "[NxSDKTools] copyAppConfDat: binary fallback failed" << target;
        return false;
    }
    qWarning().noquote() << "[NxSDKTools] copyAppConfDat: source missing, write minimal conf at" << target;
    return writeMinimalConf(target);
}

bool NxSDKTools::copyFileAtomically(const QString &source, const QString &target)
{
    if (!QFileInfo::exists(source)) {
        qWarning().noquote() << "[NxSDKTools] copyFileAtomically: source missing:" << source;
        return false;
    }
    makeParentFolder(target);
    // The temporary file sits in the target's own folder because rename works only within one file
    // system.
    const QString temporary = target + QStringLiteral(".tmp");
    // QFile::copy refuses to overwrite, so a leftover of an interrupted attempt would make each
    // later copy fail.
    if (QFileInfo::exists(temporary) && !QFile::remove(temporary)) {
        qWarning().noquote() << "[NxSDKTools] copyFileAtomically: remove stale tmp failed:" << temporary;
        return false;
    }
    if (!QFile::copy(source, temporary)) {
        qWarning().noquote() << "[NxSDKTools] copyFileAtomically: copy failed:" << source << "->" << temporary;
    } else if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) == 0) {
        // rename(2) puts the complete copy in the target's place in one step: there is no moment
        // without a target, as a removal before the rename would leave.
        return true;
    } else {
        qWarning().noquote() << "[NxSDKTools] copyFileAtomically: rename failed:" << temporary << "->" << target;
    }
    // Reached after a failed copy and after a failed rename, so neither leaves a partial or unused
    // temporary file behind.
    QFile::remove(temporary);
    return false;
}

QString NxSDKTools::appDataTmpDir()
{
    return appDataSubFolder(QStringLiteral("Tmp"));
}

QString NxSDKTools::appDataLogsDir()
{
    return appDataSubFolder(QStringLiteral("Logs"));
}

NxSDKTools::OpenGlInfo NxSDKTools::queryOpenGlInfo()
{
    OpenGlInfo info;
    QOpenGLContext context;
    if (!context.create()) {
        qDebug() << "[NxSDKTools] get context info failed";
        return info;
    }
    QOffscreenSurface surface;
    // The surface takes the format the context really got, since makeCurrent needs the two to be
    // compatible.
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid()) {
        qDebug() << "[NxSDKTools] get surface info failed";
        return info;
    }
    if (!context.makeCurrent(&surface))
        return info;
    QOpenGLFunctions *functions = context.functions();
    const auto text = [functions](GLenum name) {
        // glGetString gives null on an error, which becomes an empty string here.
        const GLubyte *value = functions->glGetString(name);
        return value ? QString::fromLatin1(reinterpret_cast<const char *>(value)) : QString();
    };
    info.vendor = text(GL_VENDOR);
    info.renderer = text(GL_RENDERER);
    info.version = text(GL_VERSION);
    context.doneCurrent();
    return info;
}

const NxSDKTools::OpenGlInfo &NxSDKTools::openGlInfo()
{
    static OpenGlInfo info;
    static std::once_flag once;
    // Callers arriving during the first query wait for it to end. A failed query is kept too: the
    // strings then stay empty and no later call asks again.
    std::call_once(once, [] { info = queryOpenGlInfo(); });
    return info;
}
