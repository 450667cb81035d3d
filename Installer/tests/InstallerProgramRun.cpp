/*
 * Starts a built program with its environment pointed into the run's root, and lets a test wait
 * for it, signal it, or read its stderr and log. start() comes first, since the other calls act on
 * the process it launches or on the files that process writes below root. The two free functions
 * belong to no run: they look at the lock and the socket by name, so they see whichever program
 * holds them.
 */
#include "InstallerProgramRun.h"

#include "InstallerProtocol.h"
#include "platform/PrivateLocalServer.h"
#include "platform/UserLock.h"

#include "LocalLogReader.h"
#include "PeerProcess.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QtTest>

#include <csignal>

InstallerProgramRun::InstallerProgramRun(const QString &root, const QString &program, const QStringList &arguments)
    : m_root(root)
    , m_program(program)
    , m_arguments(arguments)
{
}

InstallerProgramRun::~InstallerProgramRun()
{
    // Waits after the kill so that the process is gone, and its files are no longer in use, before
    // the test moves on.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

void InstallerProgramRun::start(const QStringList &extraArguments, const QStringList &extraEnvironment)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *folder : {"appdata", "registry", "config", "data", "cache", "home"})
        QDir().mkpath(m_root + QLatin1Char('/') + QLatin1String(folder));
    environment.insert(QStringLiteral("APPDATA"), m_root + QStringLiteral("/appdata"));
    environment.insert(QStringLiteral("ProgramData"), m_root + QStringLiteral("/appdata"));
    environment.insert(QStringLiteral("VELDMARK_REGISTRY_ROOT"), registryRoot());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_root + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_root + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_root + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("HOME"), m_root + QStringLiteral("/home"));
    // Applied last, so an entry such as "HOME=/x" replaces the run's own value. Only the first
    // equals sign splits, so values may contain more of them.
    for (const QString &entry : extraEnvironment) {
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        environment.insert(entry.left(equals), entry.mid(equals + 1));
    }
    m_process.setProcessEnvironment(environment);
    PeerProcess::tieToTest(m_process);
    m_process.start(m_program, m_arguments + extraArguments);
    // The result is not passed on; a program that could not be started shows as running() being
    // false.
    m_process.waitForStarted(30000);
}

bool InstallerProgramRun::waitForExit()
{
    // A crash or a kill gives false even though the process ended. So does asking again after the
    // end was seen, because waitForFinished returns false for a process that is not running.
    return m_process.waitForFinished(60000) && m_process.exitStatus() == QProcess::NormalExit;
}

void InstallerProgramRun::killHard()
{
    ::kill(pid_t(m_process.processId()), SIGKILL);
    m_process.waitForFinished(10000);
}

QString InstallerProgramRun::standardError()
{
    // Each read takes only what arrived since the last one, so the pieces are gathered in m_stderr
    // and the whole is returned.
    m_stderr += QString::fromLocal8Bit(m_process.readAllStandardError());
    return m_stderr;
}

QString InstallerProgramRun::logFile() const
{
    return m_root + QStringLiteral("/appdata/VeldmarkLauncherGlobal/Logs/install/install.log");
}

QStringList InstallerProgramRun::logRecords() const
{
    if (!QFileInfo::exists(logFile()))
        return {};
    QString error;
    return LocalLogReader::decryptFile(logFile(), &error);
}

QString InstallerProgramRun::receivedKeyword() const
{
    for (const QString &record : logRecords()) {
        // A received message with neither keyword is passed over and the search goes on with later
        // records.
        if (!record.contains(QLatin1String("Received message:")))
            continue;
        for (const char *keyword : {installer_protocol::kShowMessageAndActive, installer_protocol::kActivate}) {
            if (record.contains(QLatin1String(keyword)))
                return QString::fromLatin1(keyword);
        }
    }
    return {};
}

bool installerServerAnswers(const char *serverName)
{
    QLocalSocket probe;
    probe.connectToServer(PrivateLocalServer::socketPath(QString::fromLatin1(serverName)));
    const bool connected = probe.waitForConnected(1000);
    probe.abort();
    return connected;
}

bool waitUntilInstallerListening(const char *serverName)
{
    for (int attempt = 0; attempt < 300; ++attempt) {
        // The lock is tested first, so the probe, which may take up to a second, runs only once
        // some program holds it.
        if (UserLock::isHeld(QString::fromLatin1(installer_protocol::kMutexName)) && installerServerAnswers(serverName))
            return true;
        // 300 rounds of 100 ms give about 30 seconds, plus the time spent in probes. qWait keeps
        // the test's own event loop running meanwhile.
        QTest::qWait(100);
    }
    return false;
}

void InstallerProgramRun::signal(int number)
{
    // processId() is 0 when nothing runs, and kill with 0 would signal the test's own process
    // group.
    if (m_process.state() == QProcess::Running)
        ::kill(pid_t(m_process.processId()), number);
}
