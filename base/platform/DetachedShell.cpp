#include "platform/DetachedShell.h"

#include <QProcess>

#include <unistd.h>

bool DetachedShell::start(const QString &script, const QStringList &values, const QString &workingDir,
                          const QProcessEnvironment &extra, qint64 *pid, int outputFd)
{
    QProcess process;
    process.setProgram(QStringLiteral("/bin/sh"));
    process.setArguments(QStringList{QStringLiteral("-c"), script, QStringLiteral("sh")} + values);
    process.setWorkingDirectory(workingDir);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(extra);
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    // The caller's descriptor by its /proc name, which names the open file itself and not the
    // path it was created at, so nothing put at that path since can take the output.
    if (outputFd >= 0)
        process.setStandardOutputFile(QStringLiteral("/proc/self/fd/%1").arg(outputFd), QIODevice::Append);
    else
        process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // Its own session: the shell outlives the caller and no signal of the caller's group reaches it.
    process.setChildProcessModifier([] { ::setsid(); });
    return process.startDetached(pid);
}
