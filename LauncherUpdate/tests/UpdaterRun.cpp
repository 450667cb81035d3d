/*
 * Runs the updater as a child process in a sandbox of folders under one root, and reads back what
 * it logged. The constructor prepares folders and environment, start() applies that environment,
 * and the wait and kill calls follow the process to its end. Log reading goes to the files on
 * disk, so it works during the run and after it.
 */
#include "UpdaterRun.h"

#include <csignal>

#include "LocalLogReader.h"
#include "PeerProcess.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QJsonDocument>
#include <QFileInfo>

UpdaterRun::UpdaterRun(const QString &root, const QString &program)
    : m_root(root)
    , m_program(program)
    , m_environment(QProcessEnvironment::systemEnvironment())
{
    for (const char *folder : {"appdata", "registry", "config", "data", "cache", "home"})
        QDir().mkpath(m_root + QLatin1Char('/') + QLatin1String(folder));
    // These override the inherited values; a later setVariable() of the same name wins, as long as
    // it comes before start().
    m_environment.insert(QStringLiteral("APPDATA"), m_root + QStringLiteral("/appdata"));
    m_environment.insert(QStringLiteral("ProgramData"), m_root + QStringLiteral("/appdata"));
    m_environment.insert(QStringLiteral("VELDMARK_REGISTRY_ROOT"), m_root + QStringLiteral("/registry"));
    m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_root + QStringLiteral("/config"));
    m_environment.insert(QStringLiteral("XDG_DATA_HOME"), m_root + QStringLiteral("/data"));
    m_environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_root + QStringLiteral("/cache"));
    m_environment.insert(QStringLiteral("HOME"), m_root + QStringLiteral("/home"));
}

UpdaterRun::~UpdaterRun()
{
    kill();
}

bool UpdaterRun::start(const QStringList &arguments)
{
    m_process.setProcessEnvironment(m_environment);
    PeerProcess::tieToTest(m_process);
    m_process.start(m_program, arguments);
    return m_process.waitForStarted(30000);
}

bool UpdaterRun::waitForExit(int timeoutMs)
{
    // A crash or a kill gives false, but a non-zero exit code still gives true.
    return m_process.waitForFinished(timeoutMs) && m_process.exitStatus() == QProcess::NormalExit;
}

bool UpdaterRun::waitForEnd(int timeoutMs)
{
    // The state is asked first because waitForFinished() returns false for a process that has
    // already ended.
    return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(timeoutMs);
}

void UpdaterRun::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(10000);
}

QString UpdaterRun::logFile() const
{
    return m_root + QStringLiteral("/appdata/VeldmarkLauncherGlobal/Logs/lanuch_update/lanuch_update.log");
}

QStringList UpdaterRun::logRecords() const
{
    if (!QFileInfo::exists(logFile()))
        return {};
    QString error;
    return LocalLogReader::decryptFile(logFile(), &error);
}

bool UpdaterRun::logContains(const QString &text) const
{
    for (const QString &record : logRecords()) {
        if (record.contains(text))
            return true;
    }
    return false;
}

QList<QJsonObject> UpdaterRun::standinStarts(const QString &logPath)
{
    QList<QJsonObject> starts;
    // The newline ending the last record leaves an empty piece after the split, which must not
    // count as a start.
    for (const QByteArray &line : TestEnvironment::readFile(logPath).split('\n')) {
        if (!line.trimmed().isEmpty())
            starts << QJsonDocument::fromJson(line).object();
    }
    return starts;
}

QString UpdaterRun::updaterProgram()
{
    return TestEnvironment::binDir() + QStringLiteral("/Update");
}

QString UpdaterRun::roadHelper()
{
    return TestEnvironment::testBinDir() + QStringLiteral("/update_road_helper");
}

void UpdaterRun::signal(int number)
{
    // Without a running process the id is 0, and kill(0) would signal the test's own process
    // group.
    if (m_process.state() == QProcess::Running)
        ::kill(pid_t(m_process.processId()), number);
}
