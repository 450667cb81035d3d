/*
 * Tests how the installer starts, hands a second start over to the running instance, and shuts
 * down. Plain functions are checked in tables, the activation server runs inside this process
 * through ServedWindow, and whole programs run through ProgramRun, which reads back their exit
 * codes, logs and received keywords. The lock and the sockets lie in one runtime folder that
 * initTestCase sets up, so a server or lock left behind by one test would disturb the next.
 * Messages of this process collect in g_messages, which a test clears before the action whose
 * output it looks for.
 */
#include "InstallIdentity.h"
#include "InstallerProtocol.h"
#include "InstallerStartup.h"
#include "LocalServerMessages.h"
#include "commontool/NxSDKToolsCertificates.h"
#include "platform/PrivateLocalServer.h"
#include "platform/UserLock.h"

#include "InstallerProgramRun.h"
#include "PeerProcess.h"
#include "TestEnvironment.h"

#include <QDirIterator>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QWidget>
#include <QtTest>

#include <csignal>
#include <memory>

namespace {

// Messages of this process, for the handling of local-server messages.
QStringList g_messages;
// Null until initTestCase has stored the result of qInstallMessageHandler, hence the test in
// captureMessage.
QtMessageHandler g_previousHandler = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Just the text is kept; the message then goes on to the earlier handler, so it still shows in
    // the test output.
    g_messages << message;
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

QString installerProgram()
{
    return TestEnvironment::binDir() + QStringLiteral("/Installer");
}

QString roleHelper()
{
    return TestEnvironment::testBinDir() + QStringLiteral("/installer_role_helper");
}

QString socketFile(const char *serverName)
{
    return PrivateLocalServer::socketPath(QString::fromLatin1(serverName));
}

// One program of the table: the built installer, or the helper in the uninstaller's role.
class ProgramRun : public InstallerProgramRun
{
public:
    // Any role but "installer" starts the helper with the role as its single argument, so "road"
    // in startUpRoad takes this way too.
    ProgramRun(const QString &root, const QString &role)
        : InstallerProgramRun(root, role == QLatin1String("installer") ? installerProgram() : roleHelper(),
                              role == QLatin1String("installer") ? QStringList{} : QStringList{role})
    {
    }
};

bool answers(const char *serverName)
{
    return installerServerAnswers(serverName);
}

bool waitUntilListening(const char *serverName)
{
    return waitUntilInstallerListening(serverName);
}

const char *serverOf(const QString &role)
{
    // Everything that is not "installer" maps to the uninstaller's server. startUpRoad therefore
    // names the install server itself.
    return role == QLatin1String("installer") ? installer_protocol::kInstallServer
                                              : installer_protocol::kUninstallServer;
}

// A self-signed certificate made by the openssl command line, in PEM form.
QByteArray makeCertificate(const QString &folder, const QString &commonName)
{
    // The common name also serves as the file name. The key stays in the folder beside the
    // certificate, and just the certificate is returned.
    const QString key = folder + QStringLiteral("/") + commonName + QStringLiteral(".key");
    const QString pem = folder + QStringLiteral("/") + commonName + QStringLiteral(".crt");
    QProcess openssl;
    // With -nodes the key is not encrypted, so openssl does not stop to ask for a passphrase. The
    // arguments go as a list, so spaces in the common name need no quoting.
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                   "-days", "30", "-subj", QStringLiteral("/CN=") + commonName, "-keyout", key, "-out", pem});
    // Empty when openssl is absent, too slow or fails; the caller has to check for that.
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
        return {};
    return TestEnvironment::readFile(pem);
}

bool messagesContain(const QString &text)
{
    // Looks for a part of a message, among those kept since the last clear.
    for (const QString &message : std::as_const(g_messages)) {
        if (message.contains(text))
            return true;
    }
    return false;
}

// A minimized, hidden window served by the installer's activation server; tips counts the
// tips the server asked for.
struct ServedWindow
{
    ServedWindow()
    {
        // Leaves the window both minimized and invisible, so that raising it has to undo two
        // states, which serverMessages checks separately.
        window.showMinimized();
        window.hide();
        // The callback holds this object's address, so the object has to stay where it was built.
        server.reset(createLocalServer(&window, InstallerRole::Installer, [this] { ++tips; }));
    }
    QWidget window;
    int tips = 0;
    // Declared last and so destroyed first, while the window and the counter it works with still
    // exist.
    std::unique_ptr<QLocalServer> server;
};

} // namespace

class InstallerStartupTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void clickIdFromFileName_data();
    void clickIdFromFileName();
    void unsupportedVersion_data();
    void unsupportedVersion();
    void thisSystemIsSupported();
    void serverMessages_data();
    void serverMessages();
    void longMessageIsCutShort();
    void secondStart_data();
    void secondStart();
    void lockHeldWithoutServer();
    void foreignServerUnderOwnName();
    void socketLeftByKilledInstance();
    void endOfSessionRunsTheShutdown_data();
    void endOfSessionRunsTheShutdown();
    void startUpRoad();
    void caCertificatesFromTheLastFile();
    void noCaCertificateFile();

private:
    // Holds the folders of the tests; each program run gets a path of its own below it.
    std::unique_ptr<TestEnvironment> m_env;
    // A socket address holds 108 bytes: the lock and the sockets live in a short folder.
    std::unique_ptr<QTemporaryDir> m_runtime;
};

void InstallerStartupTest::initTestCase()
{
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(m_env->isValid());
    // The template names /tmp directly because the usual temporary folder may have a long path.
    // "/tmp/vmi-XXXXXX/rt" takes 18 of the 108 bytes, which leaves 90 for the rest of the address.
    m_runtime = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/vmi-XXXXXX"));
    QVERIFY(m_runtime->isValid());
    // Has to be set before the first lock, server or program, so that this process and the
    // programs it starts meet at the same place.
    qputenv("VELDMARK_RUNTIME_DIR", QFile::encodeName(m_runtime->filePath(QStringLiteral("rt"))));
    // A failure in initTestCase skips the tests, so an unusable socket path shows here and not as
    // a row of timeouts.
    QVERIFY(!socketFile(installer_protocol::kInstallServer).isEmpty());
    g_previousHandler = qInstallMessageHandler(captureMessage);
}

void InstallerStartupTest::cleanupTestCase()
{
    // Put back first, so messages written while the folders are removed no longer enter
    // g_messages.
    qInstallMessageHandler(g_previousHandler);
    m_env.reset();
    m_runtime.reset();
}

void InstallerStartupTest::clickIdFromFileName_data()
{
    // The id is whatever follows the third underscore, without the extension. In
    // Veldmark_a_b_c_d.exe the underscores after "Veldmark", "a" and "b" are used up, and the
    // remaining "c_d" keeps its own. The prefix has to match, but its letter case does not matter.
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("clickId");
    QTest::newRow("click id") << "Veldmark_Installer_123_abc.exe" << "abc";
    QTest::newRow("no third separator") << "Veldmark_Installer_123.exe" << "";
    QTest::newRow("letter case") << "VELDMARK_a_b_c.EXE" << "c";
    QTest::newRow("nothing after the third separator") << "Veldmark_a_b_.exe" << "";
    QTest::newRow("another prefix") << "Other_a_b_c.exe" << "";
    QTest::newRow("no extension") << "Veldmark_Installer_123_abc" << "abc";
    QTest::newRow("more separators") << "Veldmark_a_b_c_d.exe" << "c_d";
}

void InstallerStartupTest::clickIdFromFileName()
{
    QFETCH(QString, fileName);
    QFETCH(QString, clickId);
    // The leading :: is needed because the plain name would find this test slot, which takes no
    // arguments.
    QCOMPARE(::clickIdFromFileName(fileName), clickId);
}

void InstallerStartupTest::unsupportedVersion_data()
{
    QTest::addColumn<bool>("available");
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<bool>("unsupported");
    // The limit lies between 6.1 and 6.2. Major decides before minor, so 10.0 passes although its
    // minor is below 2. An unknown version counts as supported whatever its numbers say, as the
    // last row shows with 5.0.
    QTest::newRow("Windows 7") << true << 6 << 1 << true;
    QTest::newRow("Vista") << true << 6 << 0 << true;
    QTest::newRow("Windows 8") << true << 6 << 2 << false;
    QTest::newRow("XP") << true << 5 << 1 << true;
    QTest::newRow("Windows 10") << true << 10 << 0 << false;
    QTest::newRow("version unknown") << false << 5 << 0 << false;
}

void InstallerStartupTest::unsupportedVersion()
{
    QFETCH(bool, available);
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(bool, unsupported);
    QCOMPARE(isUnsupportedVersion(available, major, minor), unsupported);
}

void InstallerStartupTest::thisSystemIsSupported()
{
    // Support depends on a 64-bit processor here: names such as "x86_64" and "arm64" contain "64",
    // while "i386" does not.
    QCOMPARE(isUnsupportedWindows(), !QSysInfo::currentCpuArchitecture().contains(QLatin1String("64")));
}

void InstallerStartupTest::serverMessages_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("raised");
    QTest::addColumn<int>("tips");
    // Keywords are found anywhere in the text, but with exact letter case. ShowMessageAndActive
    // takes precedence, and it does not contain ACTIVATE because its last letters are lower case.
    QTest::newRow("keyword inside other text") << QByteArray("xxACTIVATEyy") << true << 0;
    QTest::newRow("lower case") << QByteArray("activate") << false << 0;
    QTest::newRow("tip wins") << QByteArray("ShowMessageAndActive ACTIVATE") << false << 1;
    QTest::newRow("tip alone") << QByteArray("ShowMessageAndActive") << false << 1;
}

void InstallerStartupTest::serverMessages()
{
    QFETCH(QByteArray, message);
    QFETCH(bool, raised);
    QFETCH(int, tips);
    ServedWindow served;
    QVERIFY(served.server->isListening());
    // Cleared so that the wait below cannot be satisfied by a message from an earlier row.
    g_messages.clear();

    QVERIFY(installer_protocol::deliverKeyword(QString::fromLatin1(installer_protocol::kInstallServer), message));
    // The log line shows that the server has read the message. For "lower case" there is no other
    // sign, as neither the window nor the counter changes.
    QTRY_VERIFY_WITH_TIMEOUT(g_messages.join(QLatin1Char('\n')).contains(QLatin1String("Received message:")), 20000);
    QCOMPARE(served.window.isVisible(), raised);
    // Raising must also take away the minimized state; a window made visible but still minimized
    // would not come to the front.
    QCOMPARE(bool(served.window.windowState() & Qt::WindowMinimized), !raised);
    QCOMPARE(served.tips, tips);
    // The accepted socket goes once its peer has disconnected.
    QTRY_COMPARE_WITH_TIMEOUT(served.server->findChildren<QLocalSocket *>().size(), 0, 20000);
    // Closing the server has to remove its socket file as well, which leaves the name free for the
    // next row.
    served.server->close();
    QVERIFY(!QFileInfo::exists(socketFile(installer_protocol::kInstallServer)));
}

// Megabytes on one connection: a bounded read, a bounded log, the rest dropped, the server
// still serving.
void InstallerStartupTest::longMessageIsCutShort()
{
    ServedWindow served;
    QVERIFY(served.server->isListening());
    g_messages.clear();
    QProcess flood;
    // The sender is a process of its own because a blocking send in this thread would keep the
    // server from reading. It sends 8 << 20 = 8388608 filler bytes and then a keyword, and
    // tolerates the server hanging up early.
    flood.start(QStringLiteral("python3"),
                {QStringLiteral("-c"),
                 QStringLiteral("import socket, sys\n"
                                "s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1])\n"
                                "try:\n    s.sendall(b'x' * (8 << 20) + b'ShowMessageAndActive')\nexcept OSError:\n    pass\n"),
                 socketFile(installer_protocol::kInstallServer)});
    QVERIFY(flood.waitForStarted(20000));
    // Polling keeps the event loop running, so the server can accept and read while the sender is
    // still writing.
    QTRY_VERIFY_WITH_TIMEOUT(flood.state() == QProcess::NotRunning, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(served.server->findChildren<QLocalSocket *>().size(), 0, 20000);
    qsizetype logged = 0;
    for (const QString &message : std::as_const(g_messages))
        logged += message.size();
    // All messages together stay below 4096 characters, against more than eight million sent.
    QVERIFY2(logged < 4096, qPrintable(QString::number(logged)));
    QVERIFY(messagesContain(QStringLiteral("the rest is dropped")));
    // The keyword stood behind the filler, in the part that was dropped, so it must not have any
    // effect.
    QCOMPARE(served.tips, 0);

    QVERIFY(installer_protocol::deliverKeyword(QString::fromLatin1(installer_protocol::kInstallServer), "ACTIVATE"));
    QTRY_VERIFY_WITH_TIMEOUT(served.window.isVisible(), 20000);
}

void InstallerStartupTest::secondStart_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("received");
    // The empty "first" means that no instance runs. Otherwise the keyword depends on the pair:
    // the same role asks the first program to come forward with ACTIVATE, the other role sends
    // ShowMessageAndActive.
    QTest::newRow("none, installer") << "" << "installer" << "";
    QTest::newRow("none, uninstaller") << "" << "uninstaller" << "";
    QTest::newRow("installer, installer") << "installer" << "installer" << "ACTIVATE";
    QTest::newRow("installer, uninstaller") << "installer" << "uninstaller" << "ShowMessageAndActive";
    QTest::newRow("uninstaller, installer") << "uninstaller" << "installer" << "ShowMessageAndActive";
    QTest::newRow("uninstaller, uninstaller") << "uninstaller" << "uninstaller" << "ACTIVATE";
}

void InstallerStartupTest::secondStart()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, received);
    // Each row gets its own root, split into "first" and "second", so the records of the two
    // programs cannot be mixed up.
    const QString rowRoot = m_env->path(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'));

    std::unique_ptr<ProgramRun> firstRun;
    if (!first.isEmpty()) {
        firstRun = std::make_unique<ProgramRun>(rowRoot + QStringLiteral("/first"), first);
        firstRun->start();
        // The second program may start only when the first one answers; otherwise it could find
        // nobody to deliver its keyword to.
        QVERIFY(waitUntilListening(serverOf(first)));
    }
    ProgramRun secondRun(rowRoot + QStringLiteral("/second"), second);
    secondRun.start();
    if (!firstRun) {
        // Nobody runs: the program is the first one and listens.
        QVERIFY(waitUntilListening(serverOf(second)));
        QVERIFY(secondRun.running());
        return;
    }
    QVERIFY(secondRun.waitForExit());
    // Handing over to the running instance is a regular end, not an error.
    QCOMPARE(secondRun.exitCode(), 0);
    // Polled, because the first program may note the keyword only after the second one has gone.
    QTRY_COMPARE_WITH_TIMEOUT(firstRun->receivedKeyword(), received, 30000);
    QVERIFY(firstRun->running());
}

void InstallerStartupTest::lockHeldWithoutServer()
{
    UserLock lock(QString::fromLatin1(installer_protocol::kMutexName));
    // The test itself plays the running instance: it holds the shared lock, but no server answers
    // under the name.
    QVERIFY(lock.tryLock(0));
    ProgramRun run(m_env->path(QStringLiteral("held")), QStringLiteral("installer"));
    run.start();
    QVERIFY(run.waitForExit());
    QCOMPARE(run.exitCode(), 0);
    // The program neither started a server of its own nor, as the next check shows, took the lock
    // away from the test.
    QVERIFY(!answers(installer_protocol::kInstallServer));
    QVERIFY(lock.isLocked());
}

void InstallerStartupTest::foreignServerUnderOwnName()
{
    PrivateLocalServer foreign;
    // The reverse of lockHeldWithoutServer: the name is already served, while nobody holds the
    // lock.
    QVERIFY(foreign.listenPrivately(QString::fromLatin1(installer_protocol::kInstallServer)));
    ProgramRun run(m_env->path(QStringLiteral("foreign")), QStringLiteral("installer"));
    run.start();
    QVERIFY(run.waitForExit());
    QCOMPARE(run.exitCode(), 0);
    // It asked the server, closed the lock again and ended.
    QVERIFY(!UserLock::isHeld(QString::fromLatin1(installer_protocol::kMutexName)));
    // The program has ended by now, but its connection and the bytes it wrote can still be
    // fetched.
    QTRY_VERIFY_WITH_TIMEOUT(foreign.hasPendingConnections(), 20000);
    QLocalSocket *socket = foreign.nextPendingConnection();
    QByteArray received;
    // The macro evaluates its expression on every try, so += gathers the keyword even when it
    // arrives in pieces.
    QTRY_COMPARE_WITH_TIMEOUT(received += socket->readAll(), QByteArray("ACTIVATE"), 20000);
}

void InstallerStartupTest::socketLeftByKilledInstance()
{
    {
        ProgramRun killed(m_env->path(QStringLiteral("killed")), QStringLiteral("installer"));
        killed.start();
        QVERIFY(waitUntilListening(installer_protocol::kInstallServer));
        // The program gets no chance to run its shutdown steps, which in
        // endOfSessionRunsTheShutdown remove the socket file.
        killed.killHard();
    }
    // These two checks fix the starting point: the file is still there, although its owner and the
    // lock are gone.
    QVERIFY(QFileInfo::exists(socketFile(installer_protocol::kInstallServer)));
    QVERIFY(!UserLock::isHeld(QString::fromLatin1(installer_protocol::kMutexName)));

    ProgramRun next(m_env->path(QStringLiteral("next")), QStringLiteral("installer"));
    next.start();
    QVERIFY(waitUntilListening(installer_protocol::kInstallServer));
    // A file at that path would prove nothing, as one was left there before. A delivered keyword
    // shows that the new instance really listens.
    QVERIFY(installer_protocol::deliverKeyword(QString::fromLatin1(installer_protocol::kInstallServer), "ACTIVATE"));
    QTRY_COMPARE_WITH_TIMEOUT(next.receivedKeyword(), QStringLiteral("ACTIVATE"), 30000);
}

void InstallerStartupTest::endOfSessionRunsTheShutdown_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<int>("signal");
    QTest::newRow("installer, SIGTERM") << "installer" << int(SIGTERM);
    QTest::newRow("installer, SIGHUP") << "installer" << int(SIGHUP);
    QTest::newRow("installer, SIGINT") << "installer" << int(SIGINT);
}

// The end of the session while the window shows: the shutdown steps run (the server and the
// shared lock given back, the logger's last lines) and the program ends with 0.
void InstallerStartupTest::endOfSessionRunsTheShutdown()
{
    QFETCH(QString, role);
    QFETCH(int, signal);
    // The tag becomes a folder name: "installer, SIGTERM" turns into "session-installer_SIGTERM".
    ProgramRun run(m_env->path(QStringLiteral("session-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_')
                                   .remove(',')),
                   role);
    run.start();
    // The signal waits until the server listens, so that it meets a program that has finished
    // starting.
    QVERIFY(waitUntilListening(serverOf(role)));
    run.signal(signal);
    QVERIFY(run.waitForExit());
    // An unhandled signal would end the process and be reported as CrashExit, so NormalExit shows
    // that the program caught it.
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), 0);
    QVERIFY(!answers(serverOf(role)));
    QVERIFY(!QFileInfo::exists(socketFile(serverOf(role))));
    QVERIFY(!UserLock::isHeld(QString::fromLatin1(installer_protocol::kMutexName)));
    QVERIFY(!run.logRecords().filter(QStringLiteral("Logger shutdown")).isEmpty());
}

void InstallerStartupTest::startUpRoad()
{
    // In this role the helper goes through the start and ends by itself, so no signal or keyword
    // is needed.
    ProgramRun road(m_env->path(QStringLiteral("road")), QStringLiteral("road"));
    road.start();
    QVERIFY(road.waitForExit());
    QCOMPARE(road.exitCode(), 0);

    // The device id is kept, the lock is free and the server's socket is gone.
    bool udidStored = false;
    // The name and folder of the settings file are left open: any .ini file below the registry
    // root may hold the id.
    for (QDirIterator it(road.registryRoot(), {QStringLiteral("*.ini")}, QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();) {
        if (TestEnvironment::readFile(it.next()).contains("DeviceUDID"))
            udidStored = true;
    }
    QVERIFY(udidStored);
    QVERIFY(!UserLock::isHeld(QString::fromLatin1(installer_protocol::kMutexName)));
    QVERIFY(!QFileInfo::exists(socketFile(installer_protocol::kInstallServer)));

    QString summary;
    for (const QString &record : road.logRecords()) {
        // There is no break, so the last matching record is the one examined.
        if (record.contains(QLatin1String("[InstallerStart]  ")))
            summary = record;
    }
    QVERIFY2(!summary.isEmpty(), "no summary line in the local log");
    const QStringList items = {"[InstallerStart]   g_first_install 1, Udid: ", " udid ", " sysLang ",
                               ", language: ", ", InstallPathKey: VeldmarkLauncherGlobal",
                               ", build version: ", ", DomainUrl: , AppId: veld",
                               ", Env_Name: official_global_release", ", Build type: "};
    qsizetype from = 0;
    for (const QString &item : items) {
        // Each search begins where the previous item ended, so the items must appear in this order
        // and without overlap; the values between them stay open.
        const qsizetype at = summary.indexOf(item, from);
        QVERIFY2(at >= 0, qPrintable(item + QStringLiteral(" in ") + summary));
        from = at + item.size();
    }
}

void InstallerStartupTest::caCertificatesFromTheLastFile()
{
    const QString folder = m_env->path(QStringLiteral("certificates"));
    QVERIFY(QDir().mkpath(folder));
    // Both certificates are made in the root, so the folder to be loaded holds just the two cacert
    // files and no keys.
    const QByteArray first = makeCertificate(m_env->root(), QStringLiteral("Installer Test A"));
    const QByteArray last = makeCertificate(m_env->root(), QStringLiteral("Installer Test B"));
    QVERIFY(!first.isEmpty() && !last.isEmpty());
    QVERIFY(TestEnvironment::writeFile(folder + QStringLiteral("/cacert-a.pem"), first));
    QVERIFY(TestEnvironment::writeFile(folder + QStringLiteral("/cacert-b.pem"), last));
    // Taken before loading, because the default configuration belongs to the whole process and
    // already has its own certificates.
    const QList<QSslCertificate> before = QSslConfiguration::defaultConfiguration().caCertificates();
    g_messages.clear();

    NxSDKTools::loadCaCertificates(folder);
    const QList<QSslCertificate> after = QSslConfiguration::defaultConfiguration().caCertificates();
    // Of the two matching files the last one, cacert-b.pem, is used and the first is left out.
    QVERIFY(after.contains(QSslCertificate(last)));
    QVERIFY(!after.contains(QSslCertificate(first)));
    // Loading adds to the default certificates; losing one of them would break connections that
    // rely on it.
    for (const QSslCertificate &certificate : before)
        QVERIFY(after.contains(certificate));
    QVERIFY(messagesContain(QStringLiteral("Loaded CA certificate:")));
    QVERIFY(messagesContain(QStringLiteral("cacert-b.pem")));
}

void InstallerStartupTest::noCaCertificateFile()
{
    const QString folder = m_env->path(QStringLiteral("no-certificates"));
    QVERIFY(QDir().mkpath(folder));
    // It has the right extension but not the cacert name, so it has to be passed over.
    QVERIFY(TestEnvironment::writeFile(folder + QStringLiteral("/other.pem"), "not a bundle"));
    // Read afresh here, since the certificate loaded by the preceding test is still part of the
    // default configuration.
    const QList<QSslCertificate> before = QSslConfiguration::defaultConfiguration().caCertificates();
    g_messages.clear();

    NxSDKTools::loadCaCertificates(folder);
    // The list has to be the same in content and order, not merely of equal length.
    QCOMPARE(QSslConfiguration::defaultConfiguration().caCertificates(), before);
    QVERIFY(messagesContain(QStringLiteral("No CA certificate found in directory:")));
}

// ServedWindow contains a QWidget, which needs a QApplication.
QTEST_MAIN(InstallerStartupTest)
#include "tst_installerstartup.moc"
