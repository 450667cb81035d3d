// The peer check end to end: the fake client under each accepted name in the game folder is
// served; the same program anywhere else, under another name, behind a link or deleted is
// refused; a process of another user cannot even reach the socket.
#include "FakeGame.h"
#include "Pipelink.h"
#include "ServerHost.h"
#include "StderrCapture.h"
#include "TestEnvironment.h"
#include "pipelink_settings.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Fixture
{
    TestEnvironment env;
    ServerHost host;
    QString name = ServerHost::freshName();

    bool start(const QString &gameDir = QString())
    {
        env.setSettings({{"pipe_app_id", ServerHost::kAppId}});
        pipelink::settings::reload();
        QDir().mkpath(env.path("game"));
        return host.start(name, gameDir.isEmpty() ? env.path("game") : gameDir) == 1;
    }
};

} // namespace

class TestPipelinkPeer : public QObject
{
    Q_OBJECT

private slots:
    void acceptedNamesAreServed_data();
    void acceptedNamesAreServed();
    void othersAreRefused_data();
    void othersAreRefused();
    void gameFolderGivenThroughLink();
    void deletedImageIsRefused();
    void otherUserCannotConnect();

private:
    static int connectAsNobody(const QByteArray &folder, const QByteArray &leaf);
};

void TestPipelinkPeer::acceptedNamesAreServed_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("shipping") << "VeldmarkClient-Win64-Shipping";
    QTest::newRow("test") << "VeldmarkClient-Win64-Test";
    QTest::newRow("plain") << "VeldmarkClient";
}

void TestPipelinkPeer::acceptedNamesAreServed()
{
    QFETCH(QString, program);
    Fixture f;
    QVERIFY(f.start());
    FakeGame game;
    QVERIFY(game.start(FakeGame::install(f.env.path("game"), program), f.name));
    QVERIFY(game.connectAndShakeHands(ServerHost::kAppId));
    QTRY_COMPARE(PipelinkIsAuthenticated(), 1);
}

void TestPipelinkPeer::othersAreRefused_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("linked"); // game/<program> is a link to the copy in <folder>
    QTest::newRow("other folder") << "elsewhere" << "VeldmarkClient" << false;
    QTest::newRow("folder beside with a longer name") << "game2" << "VeldmarkClient" << false;
    QTest::newRow("sub folder") << "game/bin" << "VeldmarkClient" << false;
    QTest::newRow("case differs") << "game" << "veldmarkclient" << false;
    QTest::newRow("windows name") << "game" << "VeldmarkClient.exe" << false;
    QTest::newRow("other name") << "game" << "VeldmarkLauncherGlobal" << false;
    QTest::newRow("link in the game folder") << "elsewhere" << "VeldmarkClient" << true;
}

void TestPipelinkPeer::othersAreRefused()
{
    QFETCH(QString, folder);
    QFETCH(QString, program);
    QFETCH(bool, linked);
    StderrCapture log;
    Fixture f;
    QVERIFY(f.start());
    QString exe = FakeGame::install(f.env.path(folder), program);
    if (linked) {
        QVERIFY(QFile::link(exe, f.env.path("game/" + program)));
        exe = f.env.path("game/" + program);
    }
    FakeGame intruder;
    QVERIFY(intruder.start(exe, f.name));
    QCOMPARE(intruder.call("connect"), "connected");
    // The refusal may come before the handshake is out.
    QVERIFY(QRegularExpression("^(sent|send-error 32)$").match(intruder.call("handshake 1 " + QString(ServerHost::kAppId))).hasMatch());
    QCOMPARE(intruder.call("recv 5000"), "closed");
    QVERIFY(f.host.waitForConnected(1));
    QVERIFY(log.waitFor("[pipelink] peer check failed: path\n"));
    QCOMPARE(PipelinkIsAuthenticated(), 0);
    // The refusal does not end the worker: the game itself is served next.
    FakeGame game;
    QVERIFY(game.start(FakeGame::install(f.env.path("game"), "VeldmarkClient-Win64-Shipping"), f.name));
    QVERIFY(game.connectAndShakeHands(ServerHost::kAppId));
    QCOMPARE(f.host.connectedEvents(), 2);
}

void TestPipelinkPeer::gameFolderGivenThroughLink()
{
    Fixture f;
    QDir().mkpath(f.env.path("real/game"));
    QVERIFY(QFile::link(f.env.path("real/game"), f.env.path("linked")));
    QVERIFY(f.start(f.env.path("linked")));
    FakeGame game;
    QVERIFY(game.start(FakeGame::install(f.env.path("real/game"), "VeldmarkClient"), f.name));
    QVERIFY(game.connectAndShakeHands(ServerHost::kAppId));
}

void TestPipelinkPeer::deletedImageIsRefused()
{
    StderrCapture log;
    Fixture f;
    QVERIFY(f.start());
    const QString exe = FakeGame::install(f.env.path("game"), "VeldmarkClient");
    FakeGame game;
    QVERIFY(game.start(exe, f.name));
    // The running image is replaced by a new file of the same name.
    QVERIFY(QFile::remove(exe));
    QVERIFY(!FakeGame::install(f.env.path("game"), "VeldmarkClient").isEmpty());
    QCOMPARE(game.call("connect"), "connected");
    QVERIFY(QRegularExpression("^(sent|send-error 32)$").match(game.call("handshake 1 " + QString(ServerHost::kAppId))).hasMatch());
    QCOMPARE(game.call("recv 5000"), "closed");
    QVERIFY(log.waitFor("[pipelink] peer check failed: path\n"));
}

void TestPipelinkPeer::otherUserCannotConnect()
{
    StderrCapture log;
    Fixture f;
    QVERIFY(f.start());
    const QByteArray folder = QFile::encodeName(f.env.path("xdg-runtime/pipelink"));
    const QByteArray socketPath = folder + '/' + f.name.mid(9).toLatin1();
    struct stat st {};
    QCOMPARE(::stat(socketPath.constData(), &st), 0);
    QVERIFY(S_ISSOCK(st.st_mode));
    QCOMPARE(int(st.st_mode & 0777), 0600);
    QCOMPARE(::stat(folder.constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 07777), 0700);
    if (::geteuid() != 0)
        QSKIP("switching to another user needs root");

    QCOMPARE(connectAsNobody(folder, f.name.mid(9).toLatin1()), EACCES);
    QCOMPARE(f.host.connectedEvents(), 0);

    // Control: with the folder and socket opened up, the same child gets through the file
    // system and is refused by the server's own user check instead.
    QCOMPARE(::chmod(folder.constData(), 0755), 0);
    QCOMPARE(::chmod(socketPath.constData(), 0666), 0);
    QCOMPARE(connectAsNobody(folder, f.name.mid(9).toLatin1()), 0);
    QCOMPARE(::chmod(folder.constData(), 0700), 0);
    QVERIFY(f.host.waitForConnected(1));
    QVERIFY(log.waitFor("[pipelink] peer check failed: sid\n"));
}

int TestPipelinkPeer::connectAsNobody(const QByteArray &folder, const QByteArray &leaf)
{
    // The child opens the folder while still root (its path is longer than a socket address),
    // becomes nobody, and tries the socket through that descriptor; it stays connected until
    // the server drops it. The exit status is 0 or the connect's errno.
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return -1;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "/proc/self/fd/%d/%s", dirFd,
                  leaf.constData());
    const pid_t child = ::fork();
    if (child == 0) {
        if (::syscall(SYS_setgroups, 0, nullptr) != 0 || ::syscall(SYS_setgid, 65534) != 0
            || ::syscall(SYS_setuid, 65534) != 0)
            ::_exit(100);
        ::prctl(PR_SET_DUMPABLE, 1); // keeps /proc/self/fd reachable after the switch
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            ::_exit(errno);
        char byte = 0;
        while (::read(fd, &byte, 1) > 0) {
        }
        ::_exit(0);
    }
    int status = 0;
    const pid_t waited = ::waitpid(child, &status, 0);
    ::close(dirFd);
    return waited == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

QTEST_GUILESS_MAIN(TestPipelinkPeer)
#include "tst_pipelink_peer.moc"
