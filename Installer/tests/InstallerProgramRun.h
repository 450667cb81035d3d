#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// One start of a built program of the installer family (the installer, the uninstaller or a
// helper in one of their roles). Each start gets application data, registry and XDG folders of
// its own under root; the runtime folder (lock and sockets) is the one of the test. The process
// is killed when the run goes.
class InstallerProgramRun
{
public:
    InstallerProgramRun(const QString &root, const QString &program, const QStringList &arguments = {});
    ~InstallerProgramRun();
    InstallerProgramRun(const InstallerProgramRun &) = delete;
    InstallerProgramRun &operator=(const InstallerProgramRun &) = delete;

    // extraEnvironment: "NAME=value" entries set on top of the run's own.
    void start(const QStringList &extraArguments = {}, const QStringList &extraEnvironment = {});
    bool waitForExit();
    int exitCode() const { return m_process.exitCode(); }
    bool running() const { return m_process.state() == QProcess::Running; }
    void killHard();
    // Sends the signal to the running program.
    void signal(int number);
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    // Everything the program wrote to stderr so far.
    QString standardError();

    QString root() const { return m_root; }
    QString logFile() const;
    QString registryRoot() const { return m_root + QStringLiteral("/registry"); }
    // The local log's plain records; empty while there is no log.
    QStringList logRecords() const;
    // The keyword of the first "Received message:" line; empty when none came.
    QString receivedKeyword() const;

private:
    QString m_root;
    QString m_program;
    QStringList m_arguments;
    QProcess m_process;
    QString m_stderr;
};

// A server answers on the name (a socket file alone may be one left by a dead server). The
// probe sends nothing, so the server has nothing to handle.
bool installerServerAnswers(const char *serverName);
// Waits until a program holds the shared lock and its server answers.
bool waitUntilInstallerListening(const char *serverName);
