/*
 * Finds the desktop and application-menu folders by trying sources in order, and filters names
 * meant for link files. An empty string means "no answer" throughout, which is what lets each
 * caller fall through to its next source. The folders are only computed here, not created or
 * checked for existence.
 */
#include "platform/ShellFolders.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

namespace {

constexpr int kToolTimeoutMs = 10000;

// An unset variable and an empty one both give an empty string; "/a//b/" becomes "/a/b".
QString envPath(const char *name)
{
    const QByteArray value = qgetenv(name);
    return value.isEmpty() ? QString() : QDir::cleanPath(QString::fromLocal8Bit(value));
}

} // namespace

QString ShellFolders::desktopDir()
{
    const QString env = envPath("VELDMARK_DESKTOP_DIR");
    if (!env.isEmpty())
        return env;
    const QString answered = xdgUserDir(QStringLiteral("DESKTOP"));
    if (!answered.isEmpty())
        return answered;
    return QDir::homePath() + QStringLiteral("/Desktop");
}

QString ShellFolders::startMenuDir()
{
    const QString xdg = envPath("XDG_DATA_HOME");
    return (xdg.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : xdg)
           + QStringLiteral("/applications");
}

QString ShellFolders::xdgUserDir(const QString &name)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdg-user-dir"));
    if (tool.isEmpty())
        return {};
    QProcess process;
    process.start(tool, {name});
    if (!process.waitForFinished(kToolTimeoutMs) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        // Reached on a timeout too, when the tool may still run: it is killed and waited for, so
        // the QProcess is not destroyed with a live child.
        process.kill();
        process.waitForFinished(kToolTimeoutMs);
        return {};
    }
    const QString answer = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    // Empty or relative output counts as no answer, so desktopDir() goes on to its fallback.
    return QDir::isAbsolutePath(answer) ? QDir::cleanPath(answer) : QString();
}

QString ShellFolders::fileNameComponent(const QString &name, const QString &fallback)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QChar(0))
        || name.startsWith(QLatin1Char('.')))
        return fallback;
    return name;
}
