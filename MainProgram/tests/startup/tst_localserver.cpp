// The launcher's activation server in one process: which texts activate the window, who may
// talk to it, where its socket lies, and that accepted sockets do not outlive their peers.
#include "LauncherConstants.h"
#include "LauncherWindowKit.h"
#include "MessageLog.h"
#include "ShortRuntimeDir.h"
#include "SingleInstance.h"

#include "platform/PlatformPaths.h"
#include "platform/PrivateLocalServer.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Worked out anew at each call: init() makes a fresh runtime folder for every test, and the path
// lies in that folder, so a path kept from an earlier test would point nowhere.
QString activationPath()
{
    return PrivateLocalServer::socketPath(QString::fromLatin1(launcher::kApplicationId));
}

// Connects as another user (nobody) while keeping this user's access to the folder: the
// kernel records the effective uid as the peer, the file system checks the fs uid.
[[noreturn]] void connectAsNobody(const QByteArray &path)
{
    // seteuid() also moves the file system uid, so setfsuid(0) has to come after it; the other way
    // round the child would lose its access to the 0700 folder. Failures leave through _exit()
    // with a code for the step (80 user switch, 81 connect, 82 write, 83 an unexpected answer),
    // because this is a forked copy of the test that must not run the parent's exit handlers.
    if (::seteuid(65534) != 0)
        ::_exit(80);
    ::setfsuid(0);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zeroed structure supplies the terminator, so the path must be shorter than sun_path.
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        ::_exit(81);
    // The array holds 11 bytes with its closing zero; 10 of them are sent.
    const char message[] = "ACTIVATE\r\n";
    if (::write(fd, message, sizeof message - 1) != ssize_t(sizeof message - 1))
        ::_exit(82);
    char reply[16];
    // The server closes without a word: end of file, or a reset for the unread request.
    const ssize_t got = ::read(fd, reply, sizeof reply);
    ::_exit(got == 0 || (got < 0 && errno == ECONNRESET) ? 0 : 83);
}

} // namespace

// Each test, and each data row, gets its own runtime folder, window and listening server. Server
// and in-process clients share one thread, so the server side only moves while events run: a test
// sends first and then waits with a QTRY_ macro.
class TestLocalServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void socketPathOfAName_data();
    void socketPathOfAName();
    void tooLongPathGivesNoServer();
    void activation_data();
    void activation();
    void socketFolderIsPrivate();
    void clientOfAnotherUserIsRefused();
    void acceptedSocketGoesWithItsPeer();
    void goneWindowIsNotTouched();
    void longMessageIsCutShort();

private:
    bool sendFromClient(const QByteArray &text);

    // Declared in the order of dependence: the folder must exist before the server listens in it,
    // and the window before AppWakeup() is given it. Destruction in reverse order keeps the same
    // rule as cleanup().
    std::unique_ptr<ShortRuntimeDir> m_runtime;
    std::unique_ptr<LauncherWindowKit> m_kit;
    std::unique_ptr<VeldmakLauncher> m_window;
    std::unique_ptr<QLocalServer> m_server;
};

void TestLocalServer::initTestCase()
{
    LauncherWindowKit::prepareProcess();
}

void TestLocalServer::init()
{
    m_runtime = std::make_unique<ShortRuntimeDir>();
    QVERIFY(m_runtime->isValid());
    m_kit = std::make_unique<LauncherWindowKit>();
    m_window = m_kit->makeWindow();
    // AppWakeup() returns a plain pointer; the test owns the server from here on.
    m_server.reset(AppWakeup(*m_window));
    QVERIFY2(m_server->isListening(), qPrintable(m_server->errorString()));
}

void TestLocalServer::cleanup()
{
    m_server.reset();
    m_window.reset();
    m_kit.reset();
    m_runtime.reset();
}

// Returns once the text is handed to the kernel, not once the server has handled it; callers must
// wait for the effect. Connecting works without running the server's events, since the kernel
// completes it as soon as the connection is queued on the listening socket.
bool TestLocalServer::sendFromClient(const QByteArray &text)
{
    QLocalSocket client;
    client.connectToServer(activationPath());
    if (!client.waitForConnected(5000))
        return false;
    client.write(text);
    client.waitForBytesWritten(5000);
    client.disconnectFromServer();
    return true;
}

void TestLocalServer::socketPathOfAName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("leaf");

    QTest::newRow("launcher") << "VeldmarkLauncherGlobal" << "VeldmarkLauncherGlobal";
    QTest::newRow("updater") << "VeldmarkLauncherGlobal_OFFICIAL_UpdateServer"
                             << "VeldmarkLauncherGlobal_OFFICIAL_UpdateServer";
    // The C++ literal stands for Global\a/b. Both kinds of slash become underscores, so the name
    // stays a single file in the runtime folder.
    QTest::newRow("separators") << "Global\\a/b" << "Global_a_b";
}

void TestLocalServer::socketPathOfAName()
{
    QFETCH(QString, name);
    QFETCH(QString, leaf);

    QCOMPARE(PrivateLocalServer::socketPath(name), m_runtime->path() + QLatin1Char('/') + leaf);
    QCOMPARE(PrivateLocalServer::socketPath(QString()), QString());
}

void TestLocalServer::tooLongPathGivesNoServer()
{
    // 120 characters exceed the 108 bytes Linux has for a socket path, however short the folder
    // is. The result is an empty path rather than a shortened one, which could collide with
    // another name.
    const QString name(120, QLatin1Char('n'));
    QCOMPARE(PrivateLocalServer::socketPath(name), QString());
    PrivateLocalServer server;
    QVERIFY(!server.listenPrivately(name));
    QVERIFY(!server.isListening());
}

void TestLocalServer::activation_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("activates");

    // The rows fix the rule: the exact upper-case word anywhere in the text activates, while 7 of
    // its 8 letters or another case do not.
    QTest::newRow("the request") << QByteArray("ACTIVATE\r\n") << true;
    QTest::newRow("keyword in the middle") << QByteArray("xxACTIVATEyy") << true;
    QTest::newRow("lower case") << QByteArray("activate") << false;
    QTest::newRow("cut short") << QByteArray("ACTIVAT") << false;
    QTest::newRow("the updater's message") << QByteArray("launcherCallUpdate") << false;
}

void TestLocalServer::activation()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, activates);

    // Leaves the window both minimized and hidden, so an activation has to undo both states.
    m_window->showMinimized();
    m_window->hide();
    QVERIFY(!m_window->isVisible());
    MessageLog log;
    QVERIFY(sendFromClient(text));
    QTRY_VERIFY(log.contains(QStringLiteral("Received message:")));
    // Compared without line ends: for "ACTIVATE\r\n" the logged line must contain "ACTIVATE".
    QVERIFY(log.messagesWith(QStringLiteral("Received message:")).first().contains(
        QString::fromUtf8(text).remove(QLatin1Char('\r')).remove(QLatin1Char('\n'))));
    // No wait is needed here: the handler that logged the message has returned by the time the
    // wait above sees it, so a missing "wakeuped " is final.
    QCOMPARE(log.contains(QStringLiteral("wakeuped ")), activates);
    QCOMPARE(m_window->isVisible(), activates);
    if (activates)
        QVERIFY(!m_window->isMinimized());
    QCOMPARE(log.messagesWith(QStringLiteral("newConnection ")).size(), 1);
}

void TestLocalServer::socketFolderIsPrivate()
{
    const QString path = activationPath();
    QCOMPARE(m_server->fullServerName(), path);
    struct stat folder {};
    // lstat() does not follow links, so a symbolic link in place of the folder fails the S_ISDIR
    // check.
    QCOMPARE(::lstat(QFile::encodeName(QFileInfo(path).path()).constData(), &folder), 0);
    QVERIFY(S_ISDIR(folder.st_mode));
    // The mask takes in the setuid, setgid and sticky bits, so the mode must be exactly 0700. For
    // the socket only the group and other bits count: 0600 and 0700 both pass, 0660 leaves 060 and
    // fails.
    QCOMPARE(folder.st_mode & 07777, mode_t(0700));
    QCOMPARE(folder.st_uid, ::geteuid());
    struct stat socketFile {};
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &socketFile), 0);
    QVERIFY(S_ISSOCK(socketFile.st_mode));
    QCOMPARE(socketFile.st_mode & 077, mode_t(0));
    QCOMPARE(socketFile.st_uid, ::geteuid());
}

void TestLocalServer::clientOfAnotherUserIsRefused()
{
    if (::geteuid() != 0)
        QSKIP("a client of another user needs root to be started");
    MessageLog log;
    const QByteArray path = QFile::encodeName(activationPath());
    m_window->hide();
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0)
        connectAsNobody(path);
    int status = 0;
    // The server runs in this process's event loop, so a blocking waitpid() would stall both
    // sides: the child waits for the server to close, and the server could not accept. WNOHANG
    // with short qWait() calls keeps it running.
    QDeadlineTimer deadline(30000);
    while (::waitpid(child, &status, WNOHANG) == 0 && !deadline.hasExpired())
        QTest::qWait(10);
    if (deadline.hasExpired()) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        QFAIL("the other user's client was not turned away");
    }
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    // The refusal happens before the activation handler: it is counted and logged with the peer's
    // uid, but no connection or message is reported.
    QCOMPARE(qobject_cast<PrivateLocalServer *>(m_server.get())->refusedCount(), 1);
    QCOMPARE(log.messagesWith(QStringLiteral("[LocalServer] connection refused")).size(), 1);
    QVERIFY(log.messagesWith(QStringLiteral("[LocalServer] connection refused")).first().contains(QLatin1String("65534")));
    QVERIFY(!log.contains(QStringLiteral("newConnection ")));
    QVERIFY(!log.contains(QStringLiteral("Received message:")));
    QVERIFY(!m_window->isVisible());

    // The server still serves its own user.
    QVERIFY(sendFromClient("ACTIVATE\r\n"));
    QTRY_VERIFY(m_window->isVisible());
}

void TestLocalServer::acceptedSocketGoesWithItsPeer()
{
    QLocalSocket client;
    client.connectToServer(activationPath());
    QVERIFY(client.waitForConnected(5000));
    // Accepted sockets are children of the server, so counting its children counts the connections
    // still held. The client may be connected before the server has accepted, hence the wait.
    QTRY_COMPARE(m_server->findChildren<QLocalSocket *>().size(), 1);
    client.write("hello");
    client.flush();
    client.disconnectFromServer();
    QTRY_COMPARE(m_server->findChildren<QLocalSocket *>().size(), 0);

    // sendFromClient() runs no server events, so these three connections can be pending together;
    // all of them must be gone in the end.
    for (int i = 0; i < 3; ++i)
        QVERIFY(sendFromClient("ACTIVATE\r\n"));
    QTRY_VERIFY(m_window->isVisible());
    QTRY_COMPARE(m_server->findChildren<QLocalSocket *>().size(), 0);
}

void TestLocalServer::goneWindowIsNotTouched()
{
    MessageLog log;
    // The server outlives the window here, the reverse of the order in cleanup().
    m_window.reset();
    QVERIFY(sendFromClient("ACTIVATE\r\n"));
    // The handler returns before it reads the connection, so nothing is ever read from it.
    QTRY_VERIFY(log.contains(QStringLiteral("newConnection ")));
    QVERIFY(!log.contains(QStringLiteral("Received message:")));
}

// One connection of the same user sends megabytes: the server reads a bounded part of it,
// logs a bounded line, drops the rest and goes on serving.
void TestLocalServer::longMessageIsCutShort()
{
    m_window->hide();
    MessageLog log;
    // A separate process, since a blocking send of this size needs the server to read meanwhile.
    // The keyword follows 8388608 bytes of x, beyond the part that is read, so it must not
    // activate. The script ignores the error it gets when the server closes early.
    QProcess flood;
    flood.start(QStringLiteral("python3"),
                {QStringLiteral("-c"),
                 QStringLiteral("import socket, sys\n"
                                "s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1])\n"
                                "try:\n    s.sendall(b'x' * (8 << 20) + b'ACTIVATE')\nexcept OSError:\n    pass\n"),
                 activationPath()});
    QVERIFY(flood.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(flood.state() == QProcess::NotRunning, 60000);
    QTRY_COMPARE(m_server->findChildren<QLocalSocket *>().size(), 0);
    // Sums all messages, not just the received one, so the flood cannot fill the log through some
    // other line either.
    qsizetype logged = 0;
    for (const QString &message : log.messages())
        logged += message.size();
    QVERIFY2(logged < 4096, qPrintable(QString::number(logged)));
    QVERIFY(log.contains(QStringLiteral("the rest is dropped")));
    QVERIFY(!log.contains(QStringLiteral("wakeuped ")));
    QVERIFY(!m_window->isVisible());

    QVERIFY(sendFromClient("ACTIVATE\r\n"));
    QTRY_VERIFY(m_window->isVisible());
}

// The window needs a GUI application object, so the guiless main used by the other tests would not
// do.
QTEST_MAIN(TestLocalServer)
#include "tst_localserver.moc"
