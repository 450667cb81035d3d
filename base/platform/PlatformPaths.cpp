/*
 * Works out the base folders from environment variables, each with a fallback under the home
 * folder or another root. Most answers are only text and need not exist on disk. The runtime
 * folder is the exception: runtimeDir passes its choice through ensurePrivateFolder on each call
 * and hands it out only if the folder is there, belongs to this user and is closed to others.
 */
#include "platform/PlatformPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An unset and an empty variable both give an empty string, which the callers take as the signal
// to fall back.
QString envPath(const char *name)
{
    const QByteArray value = qgetenv(name);
    return value.isEmpty() ? QString() : QDir::cleanPath(QString::fromLocal8Bit(value));
}

} // namespace

QString PlatformPaths::appDataRoot()
{
    const QString env = envPath("APPDATA");
    if (!env.isEmpty())
        return env;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString PlatformPaths::localAppDataRoot()
{
    const QString env = envPath("LOCALAPPDATA");
    if (!env.isEmpty())
        return env;
    const QString xdg = envPath("XDG_DATA_HOME");
    return xdg.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : xdg;
}

QString PlatformPaths::programFilesRoot()
{
    const QString env = envPath("ProgramFiles");
    if (!env.isEmpty())
        return env;
    const QString xdg = envPath("XDG_DATA_HOME");
    return (xdg.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : xdg) + QStringLiteral("/Programs");
}

QString PlatformPaths::programDataRoot()
{
    // The fallback goes through appDataRoot, so redirecting APPDATA moves this root as well.
    const QString env = envPath("ProgramData");
    return env.isEmpty() ? appDataRoot() : env;
}

QString PlatformPaths::configHome()
{
    const QString env = envPath("XDG_CONFIG_HOME");
    return env.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : env;
}

QString PlatformPaths::registryRoot()
{
    const QString env = envPath("VELDMARK_REGISTRY_ROOT");
    return env.isEmpty() ? configHome() + QStringLiteral("/Nimbral/registry") : env;
}

QString PlatformPaths::tempRoot()
{
    return QDir::tempPath();
}

bool PlatformPaths::ensurePrivateFolder(const QString &path, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    const QByteArray native = QFile::encodeName(path);
    QFileInfo parent(QFileInfo(path).absolutePath());
    // Missing parents are made with default permissions; only the last folder gets 0700.
    if (!parent.exists() && !QDir().mkpath(parent.absoluteFilePath()))
        return fail(QStringLiteral("cannot create %1").arg(parent.absoluteFilePath()));
    // A folder that already exists is no failure here, because the checks below decide whether it
    // may be used.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return fail(QStringLiteral("mkdir %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    struct stat st {};
    // lstat does not follow a link, so a link to a folder fails the S_ISDIR test instead of
    // passing as its target.
    if (::lstat(native.constData(), &st) != 0)
        return fail(QStringLiteral("stat %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    if (!S_ISDIR(st.st_mode))
        return fail(QStringLiteral("%1 is not a folder").arg(path));
    if (st.st_uid != ::geteuid())
        return fail(QStringLiteral("%1 belongs to another user").arg(path));
    // Any group or other bit is taken away: 0755 & 077 leaves 055, so the mode is set to 0700,
    // while 0700 leaves 0 and needs no change.
    if ((st.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0)
        return fail(QStringLiteral("%1 is open to other users").arg(path));
    return true;
}

QString PlatformPaths::runtimeDir()
{
    return runtimeDir(nullptr);
}

QString PlatformPaths::runtimeDir(QString *error)
{
    QString dir = envPath("VELDMARK_RUNTIME_DIR");
    if (dir.isEmpty()) {
        const QString xdg = envPath("XDG_RUNTIME_DIR");
        // /tmp is shared by all users, so the name there carries the effective uid, the same id
        // the ownership check compares.
        dir = xdg.isEmpty()
                  ? QStringLiteral("/tmp/VeldmarkLauncherGlobal-%1").arg(::geteuid())
                  : xdg + QStringLiteral("/VeldmarkLauncherGlobal");
    }
    return ensurePrivateFolder(dir, error) ? dir : QString();
}
