/*
 * Runs a helper program in one of two modes, reads a process id from its standard output and waits
 * until that process is gone.
 */
#include "TestEnvironment.h"

#include <QFile>
#include <QProcess>
#include <QtTest>

#include <csignal>

namespace {

// Gone, or a zombie waiting for a reaper that may never come (PID 1 of a container).
bool isGone(qint64 pid)
{
    if (::kill(pid_t(pid), 0) != 0)
        return true;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    // The name in parentheses may itself contain ')', so the last one counts: in "12 (a) b) Z 1"
    // the state is two characters after it.
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && text.mid(close + 2, 1) == "Z";
}

} // namespace

class TestPeerProcess : public QObject
{
    Q_OBJECT

private slots:
    void peerEndsWithItsTest_data();
    void peerEndsWithItsTest();
};

void TestPeerProcess::peerEndsWithItsTest_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("test aborts") << "abort";
    QTest::newRow("test exits without stopping its peer") << "leak";
}

void TestPeerProcess::peerEndsWithItsTest()
{
    QFETCH(QString, mode);
    TestEnvironment env;
    QProcess test;
    test.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    test.start(TestEnvironment::testBinDir() + "/peerprocess_dying", {mode, env.path("held.lock")});
    // The exit status is not checked, because one mode ends in an abort.
    QVERIFY(test.waitForFinished(60000));
    const qint64 peer = test.readAllStandardOutput().trimmed().toLongLong();
    // Unreadable output parses as 0, and kill(0, 0) would address the test's own process group.
    QVERIFY(peer > 0);
    QTRY_VERIFY_WITH_TIMEOUT(isGone(peer), 20000);
}

QTEST_GUILESS_MAIN(TestPeerProcess)
#include "tst_peerprocess.moc"
