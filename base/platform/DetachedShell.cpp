#include "platform/DetachedShell.h"

#include <QProcess>

#include <unistd.h>

bool DetachedShell::start(const QString &script, const QStringList &values, const QString &workingDir,
                          const QProcessEnvironment &extra, qint64 *pid)
{
    QProcess process;
    process.setProgram(QStringLiteral("/bin/sh"));
    process.setArguments(QStringList{QStringLiteral("-c"), script, QStringLiteral("sh")} + values);
    process.setWorkingDirectory(workingDir);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(extra);
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // Its own session: the shell outlives the caller and no signal of the caller's group reaches it.
    process.setChildProcessModifier([] { ::setsid(); });
    return process.startDetached(pid);
}
