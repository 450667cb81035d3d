// Start, stop and re-creation through the C interface: arguments, order of calls, an existing
// name, a stop with a client connected, and the descriptors the library leaves to children.
#include "FakeGame.h"
#include "Pipelink.h"
#include "ServerHost.h"
#include "StderrCapture.h"
#include "TestEnvironment.h"
#include "pipelink_settings.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QtTest>

#include <fcntl.h>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Does nothing on purpose: startRefusals needs a callback that is not null, so that a refusal
// comes from the row's own bad argument.
void noRestart(uint64_t, uint32_t, void *) {}

// Nine characters once the escapes are resolved. The length sums in this file count from it, and
// what follows it in a pipe name is the socket's file name.
const QString kPrefix = QStringLiteral("\\\\.\\pipe\\");

// Numbers of the descriptors open in this process now. The listing opens one itself, so the set
// also holds a number that is free again on return.
QSet<int> openDescriptors()
{
    QSet<int> fds;
    // QDir::System is needed because links to sockets and event objects have no target in the file
    // system; Qt counts such broken links as system entries and would leave them out.
    const QStringList entries = QDir("/proc/self/fd").entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System);
    for (const QString &entry : entries)
        fds.insert(entry.toInt());
    return fds;
}

// A served pipe in a fresh root with the fake client installed as the game.
struct Fixture
{
    // Declared first and so destroyed last: the temporary root outlives the host that serves from
    // it.
    TestEnvironment env;
    ServerHost host;
    QString name = ServerHost::freshName();
    QString exe;

    // The app id must be in the settings before reload() and before a test starts the server, or
    // the handshake in served() would be judged against another value.
    Fixture()
    {
        env.setSettings({{"pipe_app_id", ServerHost::kAppId}});
        pipelink::settings::reload();
        exe = FakeGame::install(env.path("game"), "VeldmarkClient");
    }
    // Cuts the nine prefix characters, so \\.\pipe\abc becomes xdg-runtime/pipelink/abc under the
    // test root.
    QString socketFile(const QString &pipeName) const
    {
        return env.path("xdg-runtime/pipelink/" + pipeName.mid(kPrefix.size()));
    }
    // Needs a started host. True means that the client process ran, connected and completed the
    // handshake, so it also stands for a passed peer check.
    bool served(FakeGame &game, const QString &pipeName)
    {
        return game.start(exe, pipeName) && game.connectAndShakeHands(ServerHost::kAppId);
    }
};

} // namespace

class TestPipelinkLifecycle : public QObject
{
    Q_OBJECT

private slots:
    void callsBeforeStart();
    void startRefusals_data();
    void startRefusals();
    void longestNameIsServed();
    void gameDirWithTrailingSeparators();
    void secondStartKeepsTheFirst();
    void existingNameIsRefused();
    void stopWithConnectedClient_data();
    void stopWithConnectedClient();
    void recreateMovesToTheNewName();
    void recreateWithBadNameKeepsServing();
    void callbacksCannotStopOrRecreate();
    void descriptorsAreCloseOnExec();
};

// Qt Test runs slots in the order of declaration, so this one comes before the tests that start a
// server. 21 is ERROR_NOT_READY.
void TestPipelinkLifecycle::callsBeforeStart()
{
    const std::u16string name = ServerHost::freshName().toStdU16String();
    QCOMPARE(PipelinkRecreate(name.c_str()), 0);
    QCOMPARE(PipelinkLastWin32Error(), 21u);
    QCOMPARE(PipelinkReplyRestart(1, 1, 0), 0);
    QCOMPARE(PipelinkLastWin32Error(), 21u);
    QCOMPARE(PipelinkIsAuthenticated(), 0);
    PipelinkStop();
    // The last error still reads 21 after a stop without a server; stopWithConnectedClient repeats
    // this with 87 to show that a stop does not write it.
    QCOMPARE(PipelinkLastWin32Error(), 21u);
}

// "kind" picks the pointer that is passed as null, and "game" in gameDir stands for the real path
// under the test root. logsGameDir is compared both ways: rows with false also require that the
// folder message is absent.
void TestPipelinkLifecycle::startRefusals_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("gameDir");
    QTest::addColumn<bool>("logsGameDir");
    const QString good = "\\\\.\\pipe\\VMLauncher_0123456789abcdef0123456789abcdef";
    QTest::newRow("no configuration") << "null" << good << "game" << false;
    QTest::newRow("no restart callback") << "nocallback" << good << "game" << false;
    QTest::newRow("bare prefix") << "" << kPrefix << "game" << false;
    // 9 + 247 = 256, one more than the longest name that longestNameIsServed gets through.
    QTest::newRow("256 characters") << "" << kPrefix + QString(247, 'n') << "game" << false;
    QTest::newRow("prefix differs in case") << "" << "\\\\.\\Pipe\\x" << "game" << false;
    QTest::newRow("empty game folder") << "" << good << "" << true;
    QTest::newRow("no game folder") << "nodir" << good << "" << true;
    // Two slashes and a backslash. Trailing separators are tolerated after a real folder, but a
    // path made of nothing else counts as invalid.
    QTest::newRow("separators only") << "" << good << "//\\" << true;
}

void TestPipelinkLifecycle::startRefusals()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(QString, gameDir);
    QFETCH(bool, logsGameDir);
    TestEnvironment env;
    StderrCapture log;
    // The config holds bare pointers into wideName and dir, so both strings have to live until
    // PipelinkStart returns.
    const std::u16string wideName = name.toStdU16String();
    const std::u16string dir = (gameDir == "game" ? env.path("game") : gameDir).toStdU16String();
    PipelinkConfig config{wideName.c_str(), kind == "nodir" ? nullptr : dir.c_str(),
                          kind == "nocallback" ? nullptr : &noRestart, nullptr, nullptr};
    QCOMPARE(PipelinkStart(kind == "null" ? nullptr : &config), 0);
    // 87 is ERROR_INVALID_PARAMETER, the same for each row; only the log tells a bad folder from
    // the other refusals.
    QCOMPARE(PipelinkLastWin32Error(), 87u);
    QCOMPARE(log.contains("[pipelink] game directory is invalid\n"), logsGameDir);
    // No server is left behind.
    QCOMPARE(PipelinkRecreate(wideName.c_str()), 0);
    // Even the rows with a malformed name give 21 here and not 87, so the missing server is
    // noticed before the name is judged.
    QCOMPARE(PipelinkLastWin32Error(), 21u);
}

void TestPipelinkLifecycle::longestNameIsServed()
{
    Fixture f;
    // 9 + 246 = 255 characters. The 246 after the prefix are more than the 108 bytes Linux allows
    // in sun_path, so the full handshake below matters more than the return value.
    const QString name = kPrefix + QString(255 - kPrefix.size(), 'L');
    QCOMPARE(f.host.start(name, f.env.path("game")), 1);
    QCOMPARE(PipelinkLastWin32Error(), 0u);
    FakeGame game;
    QVERIFY(f.served(game, name));
}

void TestPipelinkLifecycle::gameDirWithTrailingSeparators()
{
    Fixture f;
    // Adds five characters that mix both kinds of separator. The handshake shows that the folder
    // still matches the client's own path in the peer check.
    QCOMPARE(f.host.start(f.name, f.env.path("game") + "//\\\\/"), 1);
    FakeGame game;
    QVERIFY(f.served(game, f.name));
}

void TestPipelinkLifecycle::secondStartKeepsTheFirst()
{
    Fixture f;
    QCOMPARE(f.host.start(f.name, f.env.path("game")), 1);
    ServerHost second;
    QCOMPARE(second.start(ServerHost::freshName(), f.env.path("game")), 0);
    // 183 is ERROR_ALREADY_EXISTS: a process holds one server at a time, and a second start fails
    // even with a fresh name and leaves the running one untouched.
    QCOMPARE(PipelinkLastWin32Error(), 183u);
    FakeGame game;
    QVERIFY(f.served(game, f.name));
}

void TestPipelinkLifecycle::existingNameIsRefused()
{
    Fixture f;
    // Another party's socket already carries the name.
    const QString folder = f.env.path("xdg-runtime/pipelink");
    QVERIFY(QDir().mkpath(folder));
    // Sets the mode exactly, whatever the umask made of it; 0700 is what the library's own folder
    // has.
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
    // The socket is bound through /proc/self/fd/<dirFd>/<leaf>, which keeps the address short
    // however long the temporary path is. dirFd must stay open until bind() is done.
    const int dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(dirFd >= 0);
    const int other = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "/proc/self/fd/%d/%s", dirFd,
                  qPrintable(f.name.mid(kPrefix.size())));
    QCOMPARE(::bind(other, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    // Listening makes this a live socket rather than a leftover file.
    QCOMPARE(::listen(other, 1), 0);

    StderrCapture log;
    QCOMPARE(f.host.start(f.name, f.env.path("game")), 0);
    // 5 is ERROR_ACCESS_DENIED, not the 183 of a second start in the same process.
    QCOMPARE(PipelinkLastWin32Error(), 5u);
    QVERIFY(log.contains("[pipelink] CreateNamedPipe failed, win32=5\n"));
    QCOMPARE(PipelinkIsAuthenticated(), 0);
    const std::u16string name = f.name.toStdU16String();
    QCOMPARE(PipelinkRecreate(name.c_str()), 0);
    // A start that fails on the name leaves no half-made server for a recreate to pick up.
    QCOMPARE(PipelinkLastWin32Error(), 21u);
    QVERIFY(QFileInfo::exists(f.socketFile(f.name))); // the other party's socket stays
    ::close(other);
    ::close(dirFd);
}

void TestPipelinkLifecycle::stopWithConnectedClient_data()
{
    QTest::addColumn<bool>("authenticated");
    QTest::newRow("authenticated and idle") << true;
    QTest::newRow("connected, never writes") << false;
}

void TestPipelinkLifecycle::stopWithConnectedClient()
{
    QFETCH(bool, authenticated);
    Fixture f;
    QCOMPARE(f.host.start(f.name, f.env.path("game")), 1);
    FakeGame game;
    QVERIFY(game.start(f.exe, f.name));
    if (authenticated) {
        QVERIFY(game.connectAndShakeHands(ServerHost::kAppId));
        // Polled, because the client can have its acknowledgement before the flag is visible to
        // this thread.
        QTRY_COMPARE(PipelinkIsAuthenticated(), 1);
    } else {
        QCOMPARE(game.call("connect"), "connected");
        // Makes sure the server has taken the connection, so the stop meets a session still
        // waiting for its first frame.
        QVERIFY(f.host.waitForConnected(1));
    }
    // Runs on another thread so that a stop stuck on the silent client shows up as a failed ten
    // second wait.
    auto stopped = std::async(std::launch::async, [] { PipelinkStop(); });
    QVERIFY(stopped.wait_for(std::chrono::seconds(10)) == std::future_status::ready);
    QCOMPARE(game.call("recv 5000"), "closed");
    QCOMPARE(PipelinkIsAuthenticated(), 0);
    QVERIFY(!QFileInfo::exists(f.socketFile(f.name)));
    // Stopping again does nothing and leaves the last error alone.
    PipelinkGeneratePipeName(nullptr, 0);
    PipelinkStop();
    // The failed PipelinkGeneratePipeName above planted 87 as a marker; finding it again proves
    // that the second stop wrote nothing.
    QCOMPARE(PipelinkLastWin32Error(), 87u);
}

void TestPipelinkLifecycle::recreateMovesToTheNewName()
{
    // Declared before the fixture, so the capture is still in place while the fixture is torn
    // down.
    StderrCapture log;
    Fixture f;
    QCOMPARE(f.host.start(f.name, f.env.path("game")), 1);
    FakeGame first;
    QVERIFY(f.served(first, f.name));
    QTRY_COMPARE(PipelinkIsAuthenticated(), 1);

    const QString next = ServerHost::freshName();
    const std::u16string wideNext = next.toStdU16String();
    // Plants error 87, so the 0 checked below must come from the successful recreate and not from
    // the earlier start.
    PipelinkGeneratePipeName(nullptr, 0);
    QCOMPARE(PipelinkRecreate(wideNext.c_str()), 1);
    QCOMPARE(PipelinkLastWin32Error(), 0u);
    QVERIFY(log.contains("[pipelink] pipe recreated\n"));
    QCOMPARE(PipelinkIsAuthenticated(), 0);
    QCOMPARE(first.call("recv 5000"), "closed");
    QVERIFY(!QFileInfo::exists(f.socketFile(f.name)));
    // 2 is ENOENT: the old socket file is removed, not just closed.
    QCOMPARE(first.call("connect"), "error 2"); // the old name is gone

    FakeGame second;
    // Only the name was handed to the recreate; the game folder and callbacks from the start still
    // apply, so the same program is accepted. The count of 2 below spans both pipes.
    QVERIFY(f.served(second, next));
    QTRY_COMPARE(PipelinkIsAuthenticated(), 1);
    QCOMPARE(f.host.connectedEvents(), 2);
}

// A recreate has to judge the new name before it touches the running pipe. The bare prefix and
// null both give 87, and the client is then served under the old name.
void TestPipelinkLifecycle::recreateWithBadNameKeepsServing()
{
    Fixture f;
    QCOMPARE(f.host.start(f.name, f.env.path("game")), 1);
    const std::u16string bad = kPrefix.toStdU16String();
    QCOMPARE(PipelinkRecreate(bad.c_str()), 0);
    QCOMPARE(PipelinkLastWin32Error(), 87u);
    QCOMPARE(PipelinkRecreate(nullptr), 0);
    QCOMPARE(PipelinkLastWin32Error(), 87u);
    FakeGame game;
    QVERIFY(f.served(game, f.name));
}

void TestPipelinkLifecycle::callbacksCannotStopOrRecreate()
{
    StderrCapture log;
    Fixture f;
    // Starts at -1, which neither outcome returns, so the 0 read later proves that the callback
    // ran.
    std::atomic<int> recreated{-1};
    std::atomic<uint32_t> recreateError{0};
    const std::u16string other = ServerHost::freshName().toStdU16String();
    // Runs inside the restart callback, before the host answers. Both calls must return with a
    // refusal there, and the session must survive them.
    f.host.beforeAnswer([&] {
        PipelinkStop();
        recreated = PipelinkRecreate(other.c_str());
        recreateError = PipelinkLastWin32Error();
    });
    f.host.answerWith(ServerHost::Answer::Accept);
    QCOMPARE(f.host.start(f.name, f.env.path("game")), 1);
    FakeGame game;
    QVERIFY(f.served(game, f.name));
    // Fields are type, request id, sequence and payload in hex; "+" takes the client's next
    // sequence number. The reply is type 6 with the same id and sequence 2, since the handshake
    // reply used 1.
    QCOMPARE(game.call("frame 5 9 + 00000000"), "sent");
    QCOMPARE(game.call("recv"), "frame 6 9 2 -");
    QCOMPARE(recreated.load(), 0);
    QCOMPARE(recreateError.load(), 14u);
    QVERIFY(log.contains("[pipelink] PipelinkStop exception\n"));
    QVERIFY(log.contains("[pipelink] PipelinkRecreate exception\n"));
    QCOMPARE(PipelinkIsAuthenticated(), 1);
}

void TestPipelinkLifecycle::descriptorsAreCloseOnExec()
{
    Fixture f;
    FakeGame game;
    QVERIFY(game.start(f.exe, f.name + "x")); // its pipes exist before the count
    FakeGame client;
    QVERIFY(client.start(f.exe, f.name));
    const QSet<int> before = openDescriptors();
    QCOMPARE(f.host.start(f.name, f.env.path("game")), 1);
    QVERIFY(client.connectAndShakeHands(ServerHost::kAppId));
    QTRY_COMPARE(PipelinkIsAuthenticated(), 1);
    // Compared by number: if the server reuses the number of the first listing's own descriptor,
    // that one drops out. Hence at least 3 although four are named.
    const QSet<int> added = openDescriptors() - before;
    QVERIFY(added.size() >= 3); // listening socket, stop event, folder, connection
    for (int fd : added) {
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags < 0)
            continue; // the directory listing's own descriptor
        // A descriptor without FD_CLOEXEC would stay open in programs the launcher starts. The
        // link target in the message shows which one it was.
        QVERIFY2(flags & FD_CLOEXEC, qPrintable(QFile::symLinkTarget(QString("/proc/self/fd/%1").arg(fd))));
    }
}

QTEST_GUILESS_MAIN(TestPipelinkLifecycle)
#include "tst_pipelink_lifecycle.moc"
