#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

// One run of the built updater (or a helper that runs its road) with application data,
// registry and XDG folders of its own under root; the runtime folder (lock and sockets) is the
// test's, so the test sees the updater's lock and server.
class UpdaterRun
{
public:
    UpdaterRun(const QString &root, const QString &program);
    ~UpdaterRun();
    UpdaterRun(const UpdaterRun &) = delete;
    UpdaterRun &operator=(const UpdaterRun &) = delete;

    // Extra variables for the run (VELDMARK_PROGRAM_DIR, VELDMARK_SETTINGS, ...).
    void setVariable(const QString &name, const QString &value) { m_environment.insert(name, value); }
    bool start(const QStringList &arguments);
    // True when it ended by itself within the time.
    bool waitForExit(int timeoutMs = 60000);
    // True when it has ended, whichever way, within the time, and has been reaped.
    bool waitForEnd(int timeoutMs);
    int exitCode() const { return m_process.exitCode(); }
    qint64 processId() const { return m_process.processId(); }
    // What the run wrote on standard error so far.
    QByteArray standardError() { return m_process.readAllStandardError(); }
    void kill();
    // Sends the signal to the running updater.
    void signal(int number);
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }

    QString logFile() const;
    // The plain records of the local log; empty when there is none.
    QStringList logRecords() const;
    bool logContains(const QString &text) const;

    // The JSON lines of the stand-in (the old or the new main program) in its log, one per start.
    static QList<QJsonObject> standinStarts(const QString &logPath);

    static QString updaterProgram();
    static QString roadHelper();

private:
    QString m_root;
    QString m_program;
    QProcessEnvironment m_environment;
    QProcess m_process;
};
