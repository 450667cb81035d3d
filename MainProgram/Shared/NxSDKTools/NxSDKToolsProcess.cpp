// The running processes, the start of another program, and the machine kind in words.
#include "NxSDKTools/NxSDKToolsSystem.h"

#include "platform/ProcessTable.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QStringList>

namespace {

// The command line the other form would hand to the shell, for the log line only: an argument
// with a blank or an empty one goes in double quotes, all others as they are.
QString commandLineText(const QList<QString> &arguments)
{
    QStringList parts;
    for (const QString &argument : arguments) {
        if (argument.isEmpty() || argument.contains(QLatin1Char(' ')))
            parts.append(QLatin1Char('"') + argument + QLatin1Char('"'));
        else
            parts.append(argument);
    }
    return parts.join(QLatin1Char(' '));
}

// The folder as running images show it: canonical when it exists, with a trailing separator.
QString imageFolder(const QString &dir)
{
    const QString folder = QFileInfo(QDir::fromNativeSeparators(dir)).canonicalFilePath();
    const QString cleaned = folder.isEmpty() ? QDir::cleanPath(QFileInfo(QDir::fromNativeSeparators(dir)).absoluteFilePath())
                                             : folder;
    return cleaned.endsWith(QLatin1Char('/')) ? cleaned : cleaned + QLatin1Char('/');
}

QString imageName(const QString &imagePath)
{
    return imagePath.mid(imagePath.lastIndexOf(QLatin1Char('/')) + 1);
}

bool startAndWait(QProcess &process)
{
    process.start();
    if (!process.waitForStarted(-1))
        return false;
    process.waitForFinished(-1);
    return true;
}

} // namespace

bool NxSDKTools::isProcessRunningFromDir(const QString &exeName, const QString &dir)
{
    return isAnyProcessRunningFromDirs({{exeName, dir}});
}

bool NxSDKTools::isAnyProcessRunningFromDirs(const QList<QPair<QString, QString>> &images)
{
    // Only the processes that run one of these images are looked at closer: one link read a
    // process, whatever the size of the table.
    QSet<QString> expected;
    for (const auto &[exeName, dir] : images)
        expected.insert(imageFolder(dir) + exeName);
    return !ProcessTable::runningImages(expected).isEmpty();
}

bool NxSDKTools::isExeNameRunning(const QString &exeName)
{
    const QList<ProcessTable::Entry> processes = ProcessTable::snapshot();
    for (const ProcessTable::Entry &process : processes) {
        if (imageName(process.imagePath) == exeName)
            return true;
    }
    return false;
}

bool NxSDKTools::executeProcess(const QString &program, const QList<QString> &arguments, bool wait)
{
    if (!QFile::exists(program)) {
        qWarning().noquote() << "File does not exist:" << program;
        return false;
    }
    const QFileInfo info(program);
    const QString workingDirectory = info.absolutePath();
    qInfo().noquote() << "ShellExecuteEx start arg: Executing:" << program << "Arguments:" << commandLineText(arguments)
                      << "Working directory:" << workingDirectory;
    QProcess process;
    // An absolute path, so the program found is the one checked above and never one on PATH.
    process.setProgram(info.absoluteFilePath());
    process.setArguments(arguments);
    process.setWorkingDirectory(workingDirectory);
    // As a program the shell starts: the console is its own, and nothing waits on its input.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    const bool started = wait ? startAndWait(process) : process.startDetached();
    if (!started) {
        qWarning().noquote() << "ShellExecuteEx failed with error:" << process.error() << process.errorString();
        return false;
    }
    qInfo().noquote() << "ShellExecuteEx statrt success";
    return true;
}

QString NxSDKTools::queryPcSystemTypeText()
{
    switch (GetMachineType()) {
    case MachineType::Desktop:
        return QStringLiteral("台式机");
    case MachineType::Laptop:
        return QStringLiteral("笔记本");
    default:
        return QStringLiteral("未知");
    }
}
