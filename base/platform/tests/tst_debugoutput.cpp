/*
 * Pins where PlatformDebugOutput::write sends its text: to standard error in a single write call,
 * or to a capture function while one is set. The tests put StderrPackets in the place of standard
 * error, write, and then compare the packets that arrived. A capture outlasts the call that sets
 * it, so the tests clear it with an empty function.
 */
#include "platform/PlatformDebugOutput.h"

#include <QtTest>

#include <sys/socket.h>
#include <unistd.h>

class TestDebugOutput : public QObject
{
    Q_OBJECT

private slots:
    void lineGoesToStderrInOneWrite();
    void captureTakesTheLines();
    void emptyCaptureGivesStderrBack();
};

namespace {

// Standard error on a packet socket for the object's lifetime: every write(2) is one packet,
// so a line read back whole in one packet was written in one call.
class StderrPackets
{
public:
    // m_saved stays -1 if the socket pair can't be made; isValid then reports false and the
    // destructor leaves standard error alone.
    StderrPackets()
    {
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, m_fds) != 0)
            return;
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(m_fds[1], STDERR_FILENO);
    }
    ~StderrPackets()
    {
        // Standard error is put back before the sockets close, so later output has somewhere to
        // go.
        if (m_saved >= 0) {
            ::dup2(m_saved, STDERR_FILENO);
            ::close(m_saved);
        }
        ::close(m_fds[0]);
        ::close(m_fds[1]);
    }
    bool isValid() const { return m_saved >= 0; }
    // The packets written so far.
    QList<QByteArray> packets()
    {
        QList<QByteArray> out;
        char buffer[8192];
        for (;;) {
            // MSG_DONTWAIT ends the loop on an empty queue instead of blocking. A packet longer
            // than the buffer would be cut; the longest line here has 3032 bytes.
            const ssize_t n = ::recv(m_fds[0], buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0)
                break;
            out.append(QByteArray(buffer, n));
        }
        return out;
    }

private:
    int m_fds[2] = {-1, -1};
    int m_saved = -1;
};

} // namespace

void TestDebugOutput::lineGoesToStderrInOneWrite()
{
    const QByteArray line = "[NxSDKSettingDialog] InitUi=" + QByteArray(3000, '7') + " ms\n";
    StderrPackets err;
    QVERIFY(err.isValid());
    PlatformDebugOutput::write(line.constData());
    PlatformDebugOutput::write("");
    PlatformDebugOutput::write(nullptr);
    const QList<QByteArray> packets = err.packets();
    QCOMPARE(packets, QList<QByteArray>{line});
}

void TestDebugOutput::captureTakesTheLines()
{
    QList<QByteArray> captured;
    PlatformDebugOutput::setCapture([&captured](const QByteArray &text) { captured.append(text); });
    StderrPackets err;
    QVERIFY(err.isValid());
    PlatformDebugOutput::write("first\n");
    PlatformDebugOutput::write("second\n");
    // The lambda refers to the local list, so it must be gone before the function returns.
    PlatformDebugOutput::setCapture({});
    QCOMPARE(captured, (QList<QByteArray>{"first\n", "second\n"}));
    QVERIFY(err.packets().isEmpty());
}

void TestDebugOutput::emptyCaptureGivesStderrBack()
{
    int calls = 0;
    PlatformDebugOutput::setCapture([&calls](const QByteArray &) { ++calls; });
    PlatformDebugOutput::setCapture({});
    StderrPackets err;
    QVERIFY(err.isValid());
    PlatformDebugOutput::write("back\n");
    QCOMPARE(calls, 0);
    QCOMPARE(err.packets(), QList<QByteArray>{"back\n"});
}

QTEST_GUILESS_MAIN(TestDebugOutput)
#include "tst_debugoutput.moc"
