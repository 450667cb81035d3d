// The session rules, played by the fake game client against the server through the C
// interface: numbering, authentication, types, sizes and the single pending restart.
#include "FakeGame.h"
#include "Pipelink.h"
#include "ServerHost.h"
#include "StderrCapture.h"
#include "TestEnvironment.h"
#include "pipelink_settings.h"

#include <QRegularExpression>
#include <QtTest>

#include <atomic>
#include <csignal>

namespace {

// Lowest byte first, as the protocol's integers are laid out: le(65489, 4) gives d1 ff 00 00. At
// most 8 bytes, since the shift must stay below 64 bits.
QByteArray le(quint64 value, int bytes)
{
    QByteArray out;
    for (int i = 0; i < bytes; ++i)
        out.append(char(value >> (8 * i)));
    return out;
}

// A raw header for malformed frames: the fields as given, nothing checked.
QString rawHeader(const QByteArray &magic, int version, int type, quint32 flags, quint32 length,
                  quint64 requestId, quint64 sequence, const QByteArray &reserved = QByteArray(16, 0))
{
    // With a magic of 4 bytes this adds up to 4+2+2+4+4+8+8+16 = 48 bytes, or 96 hex digits. The
    // size rows below count from these 48.
    return QString::fromLatin1((magic + le(version, 2) + le(type, 2) + le(flags, 4) + le(length, 4)
                                + le(requestId, 8) + le(sequence, 8) + reserved)
                                   .toHex());
}

// A valid handshake payload as hex, for sending as a plain frame with a chosen sequence number,
// which the handshake command does not offer. An app id of 16 characters makes it 2+2+16+16 = 36
// bytes.
QString helloPayload()
{
    return QString::fromLatin1((le(1, 2) + le(1, 2) + QByteArray(16, '\x11') + QByteArray(ServerHost::kAppId)).toHex());
}

// One served pipe with one fake client in the game folder.
struct Served
{
    // Destruction runs upwards from the last member: the client goes first, then the host, then
    // the root both were using.
    TestEnvironment env;
    ServerHost host;
    FakeGame game;
    QString name;

    // Callback behaviour has to be set on host before this call, because the server runs from here
    // on. Returns bool so the test itself can fail: QVERIFY in a helper would only leave the
    // helper.
    bool setUp()
    {
        env.setSettings({{"pipe_app_id", ServerHost::kAppId}});
        pipelink::settings::reload();
        name = ServerHost::freshName();
        const QString exe = FakeGame::install(env.path("game"), "VeldmarkClient");
        return !exe.isEmpty() && host.start(name, env.path("game")) == 1 && game.start(exe, name);
    }
    bool shakeHands() { return game.connectAndShakeHands(ServerHost::kAppId); }
};

// Type 2, request id 1, server sequence 1. The payload is two 16-bit values, status 0 and then 1,
// followed by 32 bytes whose content is left open.
const QString kOkAck = "^frame 2 1 1 00000100[0-9a-f]{64}$";

} // namespace

class TestPipelinkSession : public QObject
{
    Q_OBJECT

private slots:
    void rules_data();
    void rules();
    void restartPendingHasOneAnswer();
    void restartAnsweredInsideCallback_data();
    void restartAnsweredInsideCallback();
    void restartDroppedWhenClientLeaves();
    void answerToDepartedClientRaisesNoSignal();
    void refusedHandshakeLeavesWorkerServing();
    void authenticatedClientIsTheLast();
};

void TestPipelinkSession::rules_data()
{
    QTest::addColumn<QStringList>("script"); // "command => regex of the reply"
    // Each step is sent only after the previous reply has matched, so a row also fixes the order
    // of the replies.
    QTest::addColumn<QString>("logLine");

    // Both sides have used sequence 1 after these steps, so the client's next frame and the
    // server's next reply each carry 2.
    const QString hs = "connect => connected|handshake 1 $APP => sent|recv => " + kOkAck;
    // Steps are separated by '|', so a reply pattern must not use it for alternatives.
    auto script = [](const QString &text) { return text.split('|'); };

    QTest::newRow("ping after handshake")
        << script(hs + "|frame 3 12 + => sent|recv => ^frame 4 12 2 -$|frame 3 13 + => sent|recv => ^frame 4 13 3 -$")
        << "handshake ok";
    // The pong uses up client sequence 2 but draws no reply: the first frame back answers the
    // ping, with server sequence 2.
    QTest::newRow("pong from client is ignored")
        << script(hs + "|frame 4 5 + => sent|frame 3 6 + => sent|recv => ^frame 4 6 2 -$") << QString();
    // Type 8 reports an error: it repeats the request id and carries a 32-bit code, here 3 for a
    // frame before the handshake. The connection then closes.
    QTest::newRow("ping before handshake")
        << script("connect => connected|frame 3 9 + => sent|recv => ^frame 8 9 1 03000000$|recv => ^closed$") << QString();
    QTest::newRow("restart before handshake")
        << script("connect => connected|frame 5 9 + 01000000 => sent|recv => ^frame 8 9 1 03000000$|recv => ^closed$") << QString();
    // The same type 99 gives code 4 after the handshake, so authentication is checked before the
    // type.
    QTest::newRow("unknown type before handshake")
        << script("connect => connected|frame 99 4 + => sent|recv => ^frame 8 4 1 03000000$|recv => ^closed$") << QString();
    // The payload is a valid handshake and only the number is wrong: a connection must begin at 1.
    // Code 2 stands for a sequence error.
    QTest::newRow("first frame carries sequence 2")
        << script("connect => connected|frame 1 5 2 $HELLO => sent|recv => ^frame 8 5 1 02000000$|recv => ^closed$") << QString();
    // Client sequence 1 went to the handshake, so 2 is due; this row is one behind and the next
    // one ahead. The 2 in the reply is the server's own counter.
    QTest::newRow("sequence repeated")
        << script(hs + "|frame 3 6 1 => sent|recv => ^frame 8 6 2 02000000$|recv => ^closed$") << QString();
    QTest::newRow("sequence skipped")
        << script(hs + "|frame 3 6 3 => sent|recv => ^frame 8 6 2 02000000$|recv => ^closed$") << QString();
    // Types a client may not send once authenticated, among them the server's own 2, 6, 7 and 8.
    // They are numbered correctly, so only the type can cause code 4.
    for (int type : {0, 2, 6, 7, 8, 9, 99}) {
        QTest::addRow("client sends type %d", type)
            << script(hs + QString("|frame %1 6 + => sent|recv => ^frame 8 6 2 04000000$|recv => ^closed$").arg(type))
            << QString();
    }
    // Closed without a reply frame; the reason appears only in the log.
    QTest::newRow("second handshake")
        << script(hs + "|handshake 2 $APP => sent|recv => ^closed$") << "handshake rejected: already authenticated";
    // 35 is one less than the 36 bytes of a whole payload. The refusal has the layout of the good
    // acknowledgement, with status 1 in the first two bytes.
    QTest::newRow("bad payload")
        << script("connect => connected|handshake 3 $APP 1 1 35 => sent|recv => ^frame 2 3 1 01000100[0-9a-f]{64}$|recv => ^closed$")
        << "handshake rejected: bad payload";
    // Role and app id are both wrong and status 2 comes back, so the role is judged before the app
    // id.
    QTest::newRow("role 2 and wrong app")
        << script("connect => connected|handshake 3 WRONG-APP-IDENT! 2 => sent|recv => ^frame 2 3 1 02000100|recv => ^closed$")
        << "handshake rejected: bad role";
    QTest::newRow("bad version")
        << script("connect => connected|handshake 3 $APP 1 2 => sent|recv => ^frame 2 3 1 03000100|recv => ^closed$")
        << "handshake rejected: bad version";
    QTest::newRow("bad app")
        << script("connect => connected|handshake 3 VELDMARK-TEST-02 => sent|recv => ^frame 2 3 1 04000100|recv => ^closed$")
        << "handshake rejected: bad app";
    // A wrong payload size for a known type closes the connection with no type 8 frame, unlike a
    // wrong type or sequence.
    QTest::newRow("ping with payload")
        << script(hs + "|frame 3 6 + 00 => sent|recv => ^closed$") << QString();
    QTest::newRow("pong with payload")
        << script(hs + "|frame 4 6 + 00 => sent|recv => ^closed$") << QString();
    // Together with the next row this fences the size in: a restart request has exactly 4 bytes of
    // payload.
    QTest::newRow("restart with 3 bytes")
        << script(hs + "|frame 5 6 + 000000 => sent|recv => ^closed$") << QString();
    QTest::newRow("restart with 5 bytes")
        << script(hs + "|frame 5 6 + 0000000000 => sent|recv => ^closed$") << QString();
    QTest::newRow("wrong magic gets no answer")
        << script("connect => connected|raw " + rawHeader("VMRX", 1, 3, 0, 0, 4, 1) + " => sent|recv => ^closed$")
        << "rejected frame";
    // 94 hex digits are 47 bytes, one short of a header, so there is no complete header to answer.
    QTest::newRow("47 bytes get no answer")
        << script("connect => connected|raw " + rawHeader("VMRC", 1, 3, 0, 0, 4, 1).left(94) + " => sent|recv => ^closed$")
        << "rejected frame";
    // With the right magic but a bad header the sender gets code 1. The request id in that reply
    // is 0 although the frame carried 4.
    QTest::newRow("flags")
        << script("connect => connected|raw " + rawHeader("VMRC", 1, 3, 1, 0, 4, 1) + " => sent|recv => ^frame 8 0 1 01000000$|recv => ^closed$")
        << "protocol frame rejected";
    // Both version 2 and sequence 7 are wrong; code 1 instead of 2 shows that the header is
    // checked before the numbering.
    QTest::newRow("version 2 before the sequence rule")
        << script("connect => connected|raw " + rawHeader("VMRC", 2, 3, 0, 0, 4, 7) + " => sent|recv => ^frame 8 0 1 01000000$")
        << "protocol frame rejected";
    // 48 + 65489 = 65537, one byte over the 64 KiB limit. Only the header is sent, so it is the
    // declared length that gets refused.
    QTest::newRow("declares 65489")
        << script("connect => connected|raw " + rawHeader("VMRC", 1, 3, 0, 65489, 4, 1) + " => sent|recv => ^frame 8 0 1 01000000$")
        << "protocol frame rejected";
    // Sets just the last of the 16 reserved bytes, so a check that stopped early would miss it.
    QTest::newRow("reserved byte")
        << script("connect => connected|raw " + rawHeader("VMRC", 1, 3, 0, 0, 4, 1, QByteArray(15, 0) + '\x01') + " => sent|recv => ^frame 8 0 1 01000000$")
        << "protocol frame rejected";
    // Exactly 64 KiB passes the size limit and gets as far as the type rule, hence code 4 for type
    // 99. One byte more, in the next row, ends the session unanswered.
    QTest::newRow("message of 65536 bytes is judged")
        << script(hs + "|big 65536 99 + => sent|recv => ^frame 8 7 2 04000000$") << QString();
    QTest::newRow("message of 65537 bytes ends the session")
        << script(hs + "|big 65537 99 + => sent|recv => ^closed$") << "frame exceeds 64KiB";
}

void TestPipelinkSession::rules()
{
    QFETCH(QStringList, script);
    QFETCH(QString, logLine);
    // Created before the server starts, so no line of the session is missed.
    StderrCapture log;
    Served s;
    QVERIFY(s.setUp());
    for (QString step : script) {
        step.replace("$APP", ServerHost::kAppId).replace("$HELLO", helloPayload());
        const QStringList parts = step.split(" => ");
        // A step with a missing or doubled " => " fails here instead of being half checked.
        QCOMPARE(parts.size(), 2);
        const QString reply = s.game.call(parts[0]);
        QVERIFY2(QRegularExpression(parts[1]).match(reply).hasMatch(),
                 qPrintable(parts[0] + " gave: " + reply.left(200)));
    }
    // Waits, because the line may be written after the client has seen its reply. Rows with an
    // empty logLine check nothing about the log.
    if (!logLine.isEmpty())
        QVERIFY2(log.waitFor("[pipelink] " + logLine + "\n"), qPrintable(log.text()));
}

void TestPipelinkSession::restartPendingHasOneAnswer()
{
    Served s;
    QVERIFY(s.setUp());
    QVERIFY(s.shakeHands());
    QCOMPARE(s.game.call("frame 5 20 + 07000000"), "sent");
    QVERIFY(s.host.waitForRequests(1));
    // The payload 07000000 is read lowest byte first, so the host sees 7.
    QCOMPARE(s.host.requests().first(), qMakePair(quint64(20), quint32(7)));
    // A second request while the first waits is refused with code 1 and its own id.
    QCOMPARE(s.game.call("frame 5 21 + 08000000"), "sent");
    QCOMPARE(s.game.call("recv"), "frame 7 21 2 01000000");
    QCOMPARE(s.game.call("frame 3 22 +"), "sent");
    QCOMPARE(s.game.call("recv"), "frame 4 22 3 -");
    // Id 21 was refused by the server itself and never became pending, so it cannot be answered.
    // 5023 is ERROR_INVALID_STATE.
    QCOMPARE(PipelinkReplyRestart(21, 1, 0), 0);
    QCOMPARE(PipelinkLastWin32Error(), 5023u);
    QCOMPARE(PipelinkReplyRestart(20, 1, 0), 1);
    // Server sequence 4 follows the acknowledgement (1), the refusal (2) and the pong (3): the
    // failed reply for id 21 used no number.
    QCOMPARE(s.game.call("recv"), "frame 6 20 4 -");
    QCOMPARE(PipelinkReplyRestart(20, 1, 0), 0);
    QCOMPARE(PipelinkLastWin32Error(), 5023u);
    // Silence for 200 ms shows that the second answer to id 20 sent nothing.
    QCOMPARE(s.game.call("recv 200"), "timeout");
    QCOMPARE(s.host.requests().size(), 1);
    // Once answered, the next request reaches the host again.
    QCOMPARE(s.game.call("frame 5 23 + 00000000"), "sent");
    QVERIFY(s.host.waitForRequests(2));
    QCOMPARE(s.host.requests().last(), qMakePair(quint64(23), quint32(0)));
}

void TestPipelinkSession::restartAnsweredInsideCallback_data()
{
    QTest::addColumn<bool>("accept");
    QTest::addColumn<uint>("hostCode");
    QTest::addColumn<QString>("clientCode");
    QTest::addColumn<uint>("passedCode");
    QTest::addColumn<QString>("answer");
    // The host code 5 must not reach the client: an acceptance has no payload, which the fake
    // client prints as "-".
    QTest::newRow("accepted, code 0 passed as 0") << true << 5u << "00000000" << 0u << "frame 6 31 2 -";
    // 02010000 is 0x102 for the host. Code 1 from the host looks to the client just like the
    // refusal the server sends while a request is pending.
    QTest::newRow("rejected busy") << false << 1u << "02010000" << 0x102u << "frame 7 31 2 01000000";
    // All 32 bits pass unchanged both ways; 0xa1b2c3d4 goes out lowest byte first as d4c3b2a1.
    QTest::newRow("rejected with a host code") << false << 0xa1b2c3d4u << "ffffffff" << 0xffffffffu
                                               << "frame 7 31 2 d4c3b2a1";
}

void TestPipelinkSession::restartAnsweredInsideCallback()
{
    QFETCH(bool, accept);
    QFETCH(uint, hostCode);
    QFETCH(QString, clientCode);
    QFETCH(uint, passedCode);
    QFETCH(QString, answer);
    Served s;
    // Set before setUp(), which starts the server.
    s.host.answerWith(accept ? ServerHost::Answer::Accept : ServerHost::Answer::Reject, hostCode);
    QVERIFY(s.setUp());
    QVERIFY(s.shakeHands());
    QCOMPARE(s.game.call("frame 5 31 + " + clientCode), "sent");
    QCOMPARE(s.game.call("recv"), answer);
    QVERIFY(s.host.waitForRequests(1));
    QCOMPARE(s.host.requests().first(), qMakePair(quint64(31), quint32(passedCode)));
    // The reply made within the callback succeeded, so the request counts as pending before the
    // host is told. The same id fails afterwards because it has been used up.
    QCOMPARE(s.host.callbackReply(), 1);
    QCOMPARE(PipelinkReplyRestart(31, 1, 0), 0);
    QCOMPARE(PipelinkLastWin32Error(), 5023u);
}

void TestPipelinkSession::restartDroppedWhenClientLeaves()
{
    Served s;
    QVERIFY(s.setUp());
    QVERIFY(s.shakeHands());
    // Without this wait, the later wait for 0 could be met by a flag that had not yet been raised.
    QTRY_COMPARE(PipelinkIsAuthenticated(), 1);
    QCOMPARE(s.game.call("frame 5 40 + 01000000"), "sent");
    QVERIFY(s.host.waitForRequests(1));
    s.game.quit();
    // Dropping to 0 shows that the server has noticed the departure; the late answer is then
    // refused as not pending.
    QTRY_COMPARE(PipelinkIsAuthenticated(), 0);
    QCOMPARE(PipelinkReplyRestart(40, 1, 0), 0);
    QCOMPARE(PipelinkLastWin32Error(), 5023u);
}

void TestPipelinkSession::answerToDepartedClientRaisesNoSignal()
{
    StderrCapture log;
    Served s;
    std::atomic<bool> gone{false};
    // Holds the answer back until the client has gone, so that the write meets a closed peer.
    // Gives up after 500 * 10 ms = 5 s.
    s.host.beforeAnswer([&gone] {
        for (int i = 0; i < 500 && !gone.load(); ++i)
            QThread::msleep(10);
    });
    s.host.answerWith(ServerHost::Answer::Accept);
    QVERIFY(s.setUp());
    // QProcess ignores SIGPIPE when it starts a child; the launcher may not, so the default
    // action (ending the process) comes back for this test.
    const auto previous = std::signal(SIGPIPE, SIG_DFL);
    QVERIFY(s.shakeHands());
    QCOMPARE(s.game.call("frame 5 50 + 01000000"), "sent");
    // The order matters: the client quits first, and only then is the callback released to answer.
    s.game.quit();
    gone = true;
    QVERIFY(s.host.waitForRequests(1));
    QCOMPARE(s.host.callbackReply(), 0);
    // 109 is ERROR_BROKEN_PIPE. Unlike in restartDroppedWhenClientLeaves, the request was still
    // pending and it is the write that failed.
    QCOMPARE(s.host.callbackError(), 109u);
    QVERIFY(log.contains("[pipelink] WriteFile failed, win32=109\n"));
    std::signal(SIGPIPE, previous);
}

void TestPipelinkSession::refusedHandshakeLeavesWorkerServing()
{
    Served s;
    QVERIFY(s.setUp());
    QCOMPARE(s.game.call("connect"), "connected");
    QCOMPARE(s.game.call("handshake 1 VELDMARK-TEST-99"), "sent");
    // Status 4, wrong app id. The tail is not compared.
    QVERIFY(s.game.call("recv").startsWith("frame 2 1 1 04000100"));
    QCOMPARE(s.game.call("recv"), "closed");
    QCOMPARE(PipelinkIsAuthenticated(), 0);
    // The same client comes back: counters start afresh and it is served.
    QVERIFY(s.shakeHands());
    QCOMPARE(s.game.call("frame 3 2 +"), "sent");
    QCOMPARE(s.game.call("recv"), "frame 4 2 2 -");
    // A refused handshake does not use up the pipe: both connections count and the second is
    // served, in contrast to authenticatedClientIsTheLast.
    QCOMPARE(s.host.connectedEvents(), 2);
}

void TestPipelinkSession::authenticatedClientIsTheLast()
{
    Served s;
    QVERIFY(s.setUp());
    QVERIFY(s.shakeHands());
    QTRY_COMPARE(PipelinkIsAuthenticated(), 1);
    // Ends the connection but keeps the client process, so the same program can try again below.
    QCOMPARE(s.game.call("close"), "ok");
    QTRY_COMPARE(PipelinkIsAuthenticated(), 0);
    // Each pipe serves one authenticated client: the next one is turned away.
    const QString reply = s.game.call("connect");
    // Both outcomes are allowed, since the attempt may be queued on the listening socket before
    // that closes. It must then be dropped without an acknowledgement.
    if (reply == "connected") {
        QCOMPARE(s.game.call("handshake 1 " + QString(ServerHost::kAppId)), "sent");
        QCOMPARE(s.game.call("recv 1000"), "closed");
    } else {
        // 111 is ECONNREFUSED on Linux: the socket file is there but nobody listens any more.
        QCOMPARE(reply, "error 111");
    }
    // Still 1, so the host is not told of the late connection in either case.
    QCOMPARE(s.host.connectedEvents(), 1);
}

QTEST_GUILESS_MAIN(TestPipelinkSession)
#include "tst_pipelink_session.moc"
