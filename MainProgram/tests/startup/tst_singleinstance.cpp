// The launcher program itself on an X server: a second start activates the first and ends with
// 0, a start during a self-update hands over to the updater, and a launcher killed outright
// does not keep the next one from serving activation.
#include "LauncherConstants.h"
#include "LocalLogRecords.h"
#include "PeerProcess.h"
#include "ShortRuntimeDir.h"
#include "TestEnvironment.h"

#include "platform/PrivateLocalServer.h"
#include "platform/ProcessTable.h"
#include "platform/UserLock.h"

#include <QDir>
#include <QDirIterator>
#include <QLocalServer>
#include <QLocalSocket>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kStartMs = 60000;

// The folders of one scenario: every launcher started in it shares them.
class LauncherRoot
{
public:
    LauncherRoot() = default;

    bool isValid() const { return m_env.isValid() && m_runtime.isValid() && m_programDir.isValid(); }

    // A stand-in crash monitor in the program folder: each start appends its arguments as one
    // line to "monitor-starts.txt" beside it.
    bool installMonitor() const
    {
        const QString path = m_programDir.filePath(QStringLiteral("VeldmarkMonitorGlobal"));
        const QByteArray script = "#!/bin/sh\necho \"$*\" >> \"$(dirname \"$0\")/monitor-starts.txt\"\n";
        return TestEnvironment::writeFile(path, script)
               && QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    int monitorStarts() const
    {
        const QByteArray text = TestEnvironment::readFile(m_programDir.filePath(QStringLiteral("monitor-starts.txt")));
        return int(text.count('\n'));
    }
    QString runtimeDir() const { return m_runtime.path(); }
    QString activationSocket() const
    {
        return PrivateLocalServer::socketPath(QString::fromLatin1(launcher::kApplicationId));
    }
    // The built crash monitor in the program folder, as the installer puts it there.
    bool installRealMonitor() const
    {
        return QFile::link(TestEnvironment::binDir() + QStringLiteral("/VeldmarkMonitorGlobal"),
                           m_programDir.filePath(QStringLiteral("VeldmarkMonitorGlobal")));
    }
    // The records of every local log under the launcher's log root (the monitor's included).
    QStringList allLogRecords() const
    {
        QStringList records;
        QDirIterator files(m_env.path(QStringLiteral("appdata/VeldmarkLauncherGlobal/Logs")), {QStringLiteral("*.log")},
                           QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext())
            records << LocalLogRecords::read(files.next());
        return records;
    }
    // The number of events in the launcher's event cache, -1 when it cannot be read.
    int cachedEvents() const
    {
        const QString db = m_env.path(QStringLiteral("appdata/VeldmarkLauncherGlobal/EventCache/event_cache.db"));
        QProcess query;
        query.start(QStringLiteral("python3"),
                    {QStringLiteral("-c"),
                     QStringLiteral("import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute("
                                    "'select count(*) from event_cache').fetchone()[0])"),
                     db});
        if (!query.waitForFinished(kStartMs) || query.exitCode() != 0)
            return -1;
        bool ok = false;
        const int count = query.readAllStandardOutput().trimmed().toInt(&ok);
        return ok ? count : -1;
    }
    QString logFolder() const
    {
        return m_env.path(QStringLiteral("appdata/VeldmarkLauncherGlobal/Logs/MainApp"));
    }

    // Starts the program with these folders; the child ends with the test at the latest. With
    // a runtime folder of its own, its standard error is kept for the test.
    std::unique_ptr<QProcess> start(const QString &runtimeFolder = QString()) const
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VELDMARK_PROGRAM_DIR"), m_programDir.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        if (!runtimeFolder.isEmpty())
            environment.insert(QStringLiteral("VELDMARK_RUNTIME_DIR"), runtimeFolder);
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(runtimeFolder.isEmpty() ? QProcess::ForwardedErrorChannel
                                                               : QProcess::SeparateChannels);
        process->setStandardOutputFile(QProcess::nullDevice());
        PeerProcess::tieToTest(*process);
        process->start(TestEnvironment::binDir() + QStringLiteral("/VeldmarkLauncherGlobal"), {});
        if (process->waitForStarted(kStartMs)) {
            process->setProperty("pid", process->processId());
            PeerProcess::remember(process->processId());
        }
        return process;
    }

    // The decrypted records of the local log of the launcher with that process id.
    QStringList logRecords(qint64 pid) const
    {
        const QStringList files = QDir(logFolder()).entryList(
            {QStringLiteral("MainApp_%1_*.log").arg(pid)}, QDir::Files, QDir::Name);
        QStringList records;
        for (const QString &file : files)
            records << LocalLogRecords::read(QDir(logFolder()).filePath(file));
        return records;
    }

private:
    TestEnvironment m_env;
    ShortRuntimeDir m_runtime;
    QTemporaryDir m_programDir;
};

// Names of the files made in a folder while it is watched. The kernel keeps the events until they
// are read, so a file that comes and goes again is still seen.
class CreatedFiles
{
public:
    explicit CreatedFiles(const QString &folder)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        const QByteArray path = QFile::encodeName(folder);
        if (m_fd >= 0 && ::inotify_add_watch(m_fd, path.constData(), IN_CREATE | IN_MOVED_TO) < 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~CreatedFiles()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Q_DISABLE_COPY_MOVE(CreatedFiles)

    bool isValid() const { return m_fd >= 0; }
    QStringList names()
    {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t size = ::read(m_fd, buffer, sizeof buffer);
            if (size <= 0)
                break;
            for (ssize_t offset = 0; offset < size;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
                if (event->len > 0)
                    m_names << QFile::decodeName(event->name);
                offset += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return m_names;
    }

private:
    int m_fd = -1;
    QStringList m_names;
};

ino_t socketInode(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISSOCK(info.st_mode))
        return 0;
    return info.st_ino;
}

// The process id, which QProcess forgets once the process has ended.
qint64 pidOf(const QProcess &process)
{
    return process.property("pid").toLongLong();
}

// Whether a server accepts connections at the path. A probe sends nothing, so the launcher
// logs a connection but reads no message. (A new socket file may get the inode number of the
// stale one it replaces, so the file alone does not tell.)
bool serverAnswers(const QString &path)
{
    QLocalSocket probe;
    probe.connectToServer(path);
    const bool connected = probe.waitForConnected(1000);
    probe.abort();
    return connected;
}

bool anyContains(const QStringList &records, const QString &a, const QString &b = QString())
{
    for (const QString &record : records) {
        if (record.contains(a) && (b.isEmpty() || record.contains(b)))
            return true;
    }
    return false;
}

// Waits (events running) until the launcher's log shows the activation.
bool waitForActivation(const LauncherRoot &root, qint64 pid)
{
    QDeadlineTimer deadline(kStartMs);
    while (!deadline.hasExpired()) {
        const QStringList records = root.logRecords(pid);
        if (anyContains(records, QStringLiteral("Received message:"), QStringLiteral("ACTIVATE"))
            && anyContains(records, QStringLiteral("wakeuped ")))
            return true;
        QTest::qWait(200);
    }
    return false;
}

void stop(QProcess &process)
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(kStartMs);
    }
    PeerProcess::forget(pidOf(process));
}

// Waits (events running) until the launcher serves activation or has ended; true when it
// serves and still runs.
bool servesActivation(const LauncherRoot &root, const QProcess &launcher)
{
    bool served = false;
    const bool settled = QTest::qWaitFor(
        [&] {
            served = serverAnswers(root.activationSocket());
            return served || launcher.state() == QProcess::NotRunning;
        },
        kStartMs);
    return settled && served && launcher.state() == QProcess::Running;
}

// Runs a launcher to its end; true when it ended by itself with 0.
bool runsToExitZero(QProcess &process)
{
    const bool ended = process.waitForFinished(kStartMs);
    stop(process);
    return ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// After a launcher is gone, the next start serves activation: it keeps running, and a second
// start activates it and ends with 0. Called last in a test: a failure here ends the test.
void nextStartServesActivation(const LauncherRoot &root)
{
    std::unique_ptr<QProcess> next = root.start();
    QVERIFY(servesActivation(root, *next));

    std::unique_ptr<QProcess> second = root.start();
    QVERIFY(runsToExitZero(*second));
    QVERIFY(waitForActivation(root, pidOf(*next)));
    stop(*next);
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void secondStartActivatesTheFirst();
    void runningUpdaterTakesTheStart();
    void serverOfNoUpdaterIsPassedOver();
    void answeringServerWithoutTheLockEndsTheStart();
    void serverOfNoLiveLauncher_data();
    void serverOfNoLiveLauncher();
    void lockHeldWithoutServerEndsQuietly();
    void killedLauncherLeavesItsSocket();
    void childrenKeepNoLockNorServer();
    void unusableRuntimeFolderIsNamed_data();
    void unusableRuntimeFolderIsNamed();
    void endOfSessionRunsTheShutdown_data();
    void endOfSessionRunsTheShutdown();
};

void TestSingleInstance::secondStartActivatesTheFirst()
{
    LauncherRoot root;
    QVERIFY(root.isValid());
    QVERIFY(root.installMonitor());
    std::unique_ptr<QProcess> first = root.start();
    QVERIFY(servesActivation(root, *first));
    QVERIFY(UserLock::isHeld(QString::fromLatin1(launcher::kSingleInstanceMutexName)));

    std::unique_ptr<QProcess> second = root.start();
    QVERIFY(runsToExitZero(*second));
    QVERIFY(waitForActivation(root, pidOf(*first)));
    QCOMPARE(first->state(), QProcess::Running);
    QVERIFY(root.logRecords(pidOf(*second)).isEmpty());
    // The monitor is started once, by the first launcher; the second ends before that step.
    QTRY_COMPARE_WITH_TIMEOUT(root.monitorStarts(), 1, kStartMs);
    stop(*first);
}

// The real updater runs: the start hands over to it ("launcherCallUpdate") and ends with 0,
// before any lock, log or monitor of its own.
void TestSingleInstance::runningUpdaterTakesTheStart()
{
    LauncherRoot root;
    QVERIFY(root.isValid());
    QVERIFY(root.installMonitor());
    QProcess updater;
    PeerProcess::tieToTest(updater);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    updater.setProcessEnvironment(environment);
    updater.setStandardOutputFile(QProcess::nullDevice());
    updater.start(TestEnvironment::binDir() + QStringLiteral("/Update"),
                  {QStringLiteral("--from-mainprogram"), QStringLiteral("launcherVersion:1.2.8.2345"),
                   QStringLiteral("traceId:t1"), QStringLiteral("encryptedUpdateInfo:")});
    QVERIFY(updater.waitForStarted(kStartMs));
    const QString updateServer = PrivateLocalServer::socketPath(QString::fromLatin1(launcher::kUpdateServerName));
    QTRY_VERIFY_WITH_TIMEOUT(serverAnswers(updateServer) || updater.state() == QProcess::NotRunning, kStartMs);
    QCOMPARE(updater.state(), QProcess::Running);

    CreatedFiles created(root.runtimeDir());
    QVERIFY(created.isValid());
    std::unique_ptr<QProcess> launcher = root.start();
    QTRY_VERIFY_WITH_TIMEOUT(launcher->state() == QProcess::NotRunning, kStartMs);
    PeerProcess::forget(pidOf(*launcher));
    QCOMPARE(launcher->exitStatus(), QProcess::NormalExit);
    QCOMPARE(launcher->exitCode(), 0);
    // The hand-off comes before the single-instance lock: the launcher never made its file.
    for (const QString &name : created.names())
        QVERIFY2(!name.startsWith(QLatin1String(launcher::kSingleInstanceMutexName)), qPrintable(name));
    QTRY_VERIFY_WITH_TIMEOUT(anyContains(root.allLogRecords(), QStringLiteral("Received message:"),
                                         QStringLiteral("launcherCallUpdate")),
                             kStartMs);
    QVERIFY(!UserLock::isHeld(QString::fromLatin1(launcher::kSingleInstanceMutexName)));
    QCOMPARE(socketInode(root.activationSocket()), ino_t(0));
    QVERIFY(root.logRecords(pidOf(*launcher)).isEmpty());
    QCOMPARE(root.monitorStarts(), 0);
    updater.kill();
    updater.waitForFinished(kStartMs);
}

// A process that is not the updater answers under the updater's name (one that inherited its
// socket, or a dying one): the start is not handed to it and goes on as the launcher.
void TestSingleInstance::serverOfNoUpdaterIsPassedOver()
{
    LauncherRoot root;
    QVERIFY(root.isValid());
    QVERIFY(root.installMonitor());
    QLocalServer updater;
    QVERIFY(updater.listen(PrivateLocalServer::socketPath(QString::fromLatin1(launcher::kUpdateServerName))));
    QByteArray received;
    connect(&updater, &QLocalServer::newConnection, this, [&]() {
        while (QLocalSocket *socket = updater.nextPendingConnection())
            connect(socket, &QLocalSocket::readyRead, socket, [&received, socket]() { received += socket->readAll(); });
    });

    std::unique_ptr<QProcess> launcher = root.start();
    QVERIFY(servesActivation(root, *launcher));
    QCOMPARE(received, QByteArray());
    QTRY_COMPARE_WITH_TIMEOUT(root.monitorStarts(), 1, kStartMs);
    stop(*launcher);
}

// The lock held by another process that serves no activation: the start ends with 0, asks
// nobody to activate, starts no monitor and writes no log.
void TestSingleInstance::lockHeldWithoutServerEndsQuietly()
{
    LauncherRoot root;
    QVERIFY(root.isValid());
    QVERIFY(root.installMonitor());
    const QString lockFile = UserLock::lockFileFor(QString::fromLatin1(launcher::kSingleInstanceMutexName));
    QVERIFY(TestEnvironment::writeFile(lockFile, QByteArray()));
    PeerProcess holder;
    QVERIFY2(holder.start(QStringLiteral("hold_lock.py"), {lockFile, QStringLiteral("600000")}),
             qPrintable(holder.errorText()));
    QVERIFY(UserLock::isHeld(QString::fromLatin1(launcher::kSingleInstanceMutexName)));

    std::unique_ptr<QProcess> launcher = root.start();
    QVERIFY(runsToExitZero(*launcher));
    QCOMPARE(socketInode(root.activationSocket()), ino_t(0));
    QVERIFY(root.logRecords(pidOf(*launcher)).isEmpty());
    QCOMPARE(root.monitorStarts(), 0);
    holder.stop();
}

// A launcher whose activation server answers although the lock was free (its lock file was
// removed under it, so the lock is had by the next start): the new start asks it to activate,
// gives the lock back and ends with 0.
void TestSingleInstance::answeringServerWithoutTheLockEndsTheStart()
{
    LauncherRoot root;
    QVERIFY(root.isValid());
    QVERIFY(root.installMonitor());
    std::unique_ptr<QProcess> first = root.start();
    QVERIFY(servesActivation(root, *first));
    QVERIFY(QFile::remove(UserLock::lockFileFor(QString::fromLatin1(launcher::kSingleInstanceMutexName))));

    std::unique_ptr<QProcess> second = root.start();
    QVERIFY(runsToExitZero(*second));
    QVERIFY(waitForActivation(root, pidOf(*first)));
    QVERIFY(!UserLock::isHeld(QString::fromLatin1(launcher::kSingleInstanceMutexName)));
    QVERIFY(root.logRecords(pidOf(*second)).isEmpty());
    stop(*first);
}

void TestSingleInstance::serverOfNoLiveLauncher_data()
{
    QTest::addColumn<QString>("how");
    // The parent listens and ends; its child keeps the socket, as a child of a killed launcher
    // would (the kernel still names the dead parent as the listener).
    QTest::newRow("inherited by a child") << "inherited";
    // A killed launcher whose main thread is gone while another of its threads still ends (one
    // in the middle of a long write): the process shows as a zombie, yet its lock and its
    // listening socket live on until that thread is gone, a few seconds later.
    QTest::newRow("a dying launcher") << "dying";
}

// A process that is no live launcher answers under the launcher's name: the start is not
// ended by it; it takes the lock once free and serves activation itself.
void TestSingleInstance::serverOfNoLiveLauncher()
{
    QFETCH(QString, how);
    LauncherRoot root;
    QVERIFY(root.isValid());
    QVERIFY(root.installMonitor());
    const QString received = root.runtimeDir() + QStringLiteral("/inherited.txt");
    const QString lockFile = UserLock::lockFileFor(QString::fromLatin1(launcher::kSingleInstanceMutexName));
    QProcess holder;
    PeerProcess::tieToTest(holder);
    holder.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import ctypes, fcntl, os, socket, sys, threading, time\n"
                                 "how, path, received, lock = sys.argv[1:5]\n"
                                 "s = socket.socket(socket.AF_UNIX)\n"
                                 "s.bind(path); s.listen(8)\n"
                                 "def serve():\n"
                                 "    while True:\n"
                                 "        c, _ = s.accept()\n"
                                 "        open(received, 'ab').write(c.recv(64) + b'|')\n"
                                 "if how == 'inherited':\n"
                                 "    child = os.fork()\n"
                                 "    if child:\n        print(child, flush=True); os._exit(0)\n"
                                 "    serve()\n"
                                 "held = os.open(lock, os.O_RDWR | os.O_CREAT, 0o600)\n"
                                 "fcntl.flock(held, fcntl.LOCK_EX)\n"
                                 "threading.Thread(target=lambda: time.sleep(4)).start()\n"
                                 "print(os.getpid(), flush=True)\n"
                                 "ctypes.CDLL(None).syscall(60, 0)\n"),
                  how, root.activationSocket(), received, lockFile});
    QVERIFY(holder.waitForReadyRead(kStartMs));
    const qint64 holderPid = holder.readAllStandardOutput().trimmed().toLongLong();
    QVERIFY(holderPid > 0);
    PeerProcess::remember(holderPid);
    QVERIFY(serverAnswers(root.activationSocket()));

    std::unique_ptr<QProcess> launcher = root.start();
    QTRY_VERIFY_WITH_TIMEOUT(launcher->state() == QProcess::NotRunning
                                 || anyContains(root.logRecords(pidOf(*launcher)), QStringLiteral("buildversion")),
                             kStartMs);
    QCOMPARE(launcher->state(), QProcess::Running);
    QVERIFY(!TestEnvironment::readFile(received).contains("ACTIVATE"));
    // Its own server answers now, under the same name.
    std::unique_ptr<QProcess> second = root.start();
    QVERIFY(runsToExitZero(*second));
    QVERIFY(waitForActivation(root, pidOf(*launcher)));
    QVERIFY(!TestEnvironment::readFile(received).contains("ACTIVATE"));
    stop(*launcher);
    ::kill(pid_t(holderPid), SIGKILL);
    PeerProcess::forget(holderPid);
    holder.waitForFinished(kStartMs);
}

void TestSingleInstance::killedLauncherLeavesItsSocket()
{
    LauncherRoot root;
    QVERIFY(root.isValid());
    std::unique_ptr<QProcess> killed = root.start();
    QTRY_VERIFY_WITH_TIMEOUT(serverAnswers(root.activationSocket()) || killed->state() == QProcess::NotRunning,
                             kStartMs);
    const ino_t stale = socketInode(root.activationSocket());
    QVERIFY(stale != 0);
    ::kill(pid_t(pidOf(*killed)), SIGKILL);
    QVERIFY(killed->waitForFinished(kStartMs));
    PeerProcess::forget(pidOf(*killed));
    QCOMPARE(killed->exitStatus(), QProcess::CrashExit);
    QCOMPARE(socketInode(root.activationSocket()), stale);
    QVERIFY(!serverAnswers(root.activationSocket()));

    nextStartServesActivation(root);
}

// The inodes of the Unix sockets bound to path, from /proc/net/unix.
QStringList socketInodes(const QString &path)
{
    QFile table(QStringLiteral("/proc/net/unix"));
    if (!table.open(QIODevice::ReadOnly))
        return {};
    QStringList inodes;
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 8 && QFile::decodeName(fields.at(7)) == path)
            inodes << QString::fromLatin1(fields.at(6));
    }
    return inodes;
}

// What the descriptors of a process point to ("socket:[inode]" for a socket).
QStringList descriptorTargets(qint64 pid)
{
    const QString folder = QStringLiteral("/proc/%1/fd").arg(pid);
    QStringList targets;
    for (const QString &entry : QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
        char buffer[512];
        const ssize_t n = ::readlink(QFile::encodeName(folder + QLatin1Char('/') + entry).constData(), buffer, sizeof buffer - 1);
        if (n > 0)
            targets << QString::fromLocal8Bit(buffer, n);
    }
    return targets;
}

// The crash monitor the launcher starts outlives a launcher killed outright. It holds no
// descriptor of the lock file or of the activation server: the next start takes the lock and
// serves activation, and exactly one launcher runs.
void TestSingleInstance::childrenKeepNoLockNorServer()
{
    LauncherRoot root;
    QVERIFY(root.isValid());
    QVERIFY(root.installRealMonitor());
    std::unique_ptr<QProcess> killed = root.start();
    QVERIFY(servesActivation(root, *killed));
    QTRY_VERIFY_WITH_TIMEOUT(anyContains(root.allLogRecords(), QStringLiteral("Attached to PID")), kStartMs);
    // The killed launcher's monitor: the one that holds its watch lock.
    const QString watchLock = UserLock::lockFileFor(QStringLiteral("VeldmarkMonitor_%1").arg(pidOf(*killed)));
    qint64 monitor = 0;
    for (const ProcessTable::Entry &entry : ProcessTable::snapshot()) {
        if (entry.imagePath.endsWith(QLatin1String("/VeldmarkMonitorGlobal")) && descriptorTargets(entry.pid).contains(watchLock))
            monitor = entry.pid;
    }
    QVERIFY(monitor > 0);
    const QStringList targets = descriptorTargets(monitor);
    QVERIFY2(!targets.contains(UserLock::lockFileFor(QString::fromLatin1(launcher::kSingleInstanceMutexName))),
             qPrintable(targets.join(' ')));
    for (const QString &inode : socketInodes(root.activationSocket()))
        QVERIFY2(!targets.contains(QStringLiteral("socket:[%1]").arg(inode)), qPrintable(targets.join(' ')));

    ::kill(pid_t(pidOf(*killed)), SIGKILL);
    QVERIFY(killed->waitForFinished(kStartMs));
    PeerProcess::forget(pidOf(*killed));
    QVERIFY(!UserLock::isHeld(QString::fromLatin1(launcher::kSingleInstanceMutexName)));
    QVERIFY(!serverAnswers(root.activationSocket()));

    nextStartServesActivation(root);
}

void TestSingleInstance::unusableRuntimeFolderIsNamed_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("reason");
    QTest::newRow("another user's") << "chown" << "belongs to another user";
    QTest::newRow("not creatable") << "under a file" << "Not a directory";
}

// No runtime folder for the lock: the start ends with the exit code it always had (0), and
// says on standard error and in its log which folder and why.
void TestSingleInstance::unusableRuntimeFolderIsNamed()
{
    QFETCH(QString, how);
    QFETCH(QString, reason);
    LauncherRoot root;
    QVERIFY(root.isValid());
    QVERIFY(root.installMonitor());
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    QString folder = scratch.filePath(QStringLiteral("runtime"));
    if (how == QLatin1String("chown")) {
        if (::geteuid() != 0)
            QSKIP("a folder of another user needs root to be made");
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
    } else {
        QVERIFY(TestEnvironment::writeFile(scratch.filePath(QStringLiteral("file")), "x"));
        folder = scratch.filePath(QStringLiteral("file/runtime"));
    }
    std::unique_ptr<QProcess> launcher = root.start(folder);
    QVERIFY(launcher->waitForFinished(kStartMs));
    PeerProcess::forget(pidOf(*launcher));
    QCOMPARE(launcher->exitStatus(), QProcess::NormalExit);
    QCOMPARE(launcher->exitCode(), 0);
    const QStringList errors = QString::fromLocal8Bit(launcher->readAllStandardError()).split(QLatin1Char('\n'))
                                   .filter(QStringLiteral("cannot start"));
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(folder) && errors.first().contains(reason), qPrintable(errors.first()));
    const QStringList logged = root.logRecords(pidOf(*launcher)).filter(QStringLiteral("cannot start"));
    QCOMPARE(logged.size(), 1);
    QVERIFY2(logged.first().contains(folder) && logged.first().contains(reason), qPrintable(logged.first()));
    QCOMPARE(root.monitorStarts(), 0);
}

void TestSingleInstance::endOfSessionRunsTheShutdown_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

// The end of the session while the launcher idles: it leaves through its shutdown steps (the
// logger's last line, the events on disk, the socket and the lock given back), and its
// monitor counts that as an ordinary exit.
void TestSingleInstance::endOfSessionRunsTheShutdown()
{
    QFETCH(int, signal);
    LauncherRoot root;
    QVERIFY(root.isValid());
    QVERIFY(root.installRealMonitor());
    std::unique_ptr<QProcess> launcher = root.start();
    QVERIFY(servesActivation(root, *launcher));
    QTRY_VERIFY_WITH_TIMEOUT(anyContains(root.allLogRecords(), QStringLiteral("Attached to PID")), kStartMs);

    QCOMPARE(::kill(pid_t(pidOf(*launcher)), signal), 0);
    QVERIFY(launcher->waitForFinished(kStartMs));
    PeerProcess::forget(pidOf(*launcher));
    QCOMPARE(launcher->exitStatus(), QProcess::NormalExit);
    QCOMPARE(launcher->exitCode(), 0);

    const QStringList records = root.logRecords(pidOf(*launcher));
    QVERIFY(!records.isEmpty());
    QVERIFY(anyContains(records, QStringLiteral("Logger shutdown")));
    QCOMPARE(socketInode(root.activationSocket()), ino_t(0));
    QVERIFY(!UserLock::isHeld(QString::fromLatin1(launcher::kSingleInstanceMutexName)));
    QVERIFY(root.cachedEvents() > 0);
    QTRY_VERIFY_WITH_TIMEOUT(anyContains(root.allLogRecords(), QStringLiteral("[Monitor] Target exited")), kStartMs);
    const QStringList all = root.allLogRecords();
    QVERIFY(!anyContains(all, QStringLiteral("Target crashed")));
    QVERIFY(!anyContains(all, QStringLiteral("Request POST")));
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
