#include "DownloadGameManager.h"

#include "FetchTestData.h"
#include "NginxPeer.h"
#include "TestEnvironment.h"

#include <QtTest>

// The engine as a whole process (fetchcore_get) killed with SIGKILL in the middle of a large
// download, again and again: whatever moment the kill hits, the temp file holds a prefix of the
// source, the target is absent or complete, and the next run resumes and ends with the file.
class TestDownloadCrash : public QObject
{
    Q_OBJECT

private:
    TestEnvironment m_env;
    NginxPeer m_nginx;
    QByteArray m_data;
    QString m_headTail;
    QString m_full;

    QString target() const { return m_env.path("game/big.bin"); }
    QString temp() const
    {
        return QString::fromStdString(
            DownloadGameManager::getTempFilePathFromUrl(m_nginx.url("big.bin").toStdString(), target().toStdString()));
    }

    QString writeList() const
    {
        const QString path = m_env.path("list.txt");
        const QString line = QStringList{m_nginx.url("big.bin"), target(), QString::number(m_data.size()), m_headTail, m_full}
                                 .join('\t');
        TestEnvironment::writeFile(path, line.toUtf8() + "\n");
        return path;
    }

    void startChild(QProcess &child, qint64 limit) const
    {
        child.setProgram(TestEnvironment::testBinDir() + "/fetchcore_get");
        child.setArguments({"--limit", QString::number(limit), "--log", m_env.path("child.log"), writeList()});
        child.start();
    }

    // The temp file, if any, is the source's first bytes; the target, if any, is the source.
    void checkAfterKill()
    {
        const QByteArray partial = TestEnvironment::readFile(temp());
        QVERIFY2(partial.size() <= m_data.size(), "temp larger than the source");
        QVERIFY2(partial == m_data.left(partial.size()), "temp is not a prefix of the source");
        if (QFile::exists(target()))
            QVERIFY2(TestEnvironment::readFile(target()) == m_data, "a target that is not the source");
    }

private slots:
    void initTestCase()
    {
        m_data = FetchTestData::patternBytes(100 * 1048576, 77);
        QVERIFY(TestEnvironment::writeFile(m_env.path("served/big.bin"), m_data));
        m_headTail = FetchTestData::pythonDigest("headtail", m_env.path("served/big.bin"));
        m_full = FetchTestData::pythonDigest("full", m_env.path("served/big.bin"));
        QVERIFY2(m_nginx.start(m_env.path("served")), qPrintable(m_nginx.errorText()));
    }

    void killedAtSeveralPointsThenResumed()
    {
        const qint64 limit = 40 * 1048576;
        qint64 previous = 0;
        for (const double point : {0.1, 0.35, 0.6, 0.85}) {
            QProcess child;
            startChild(child, limit);
            QVERIFY(child.waitForStarted(5000));
            const qint64 wanted = qint64(point * double(m_data.size()));
            while (child.state() == QProcess::Running && QFileInfo(temp()).size() < wanted)
                QThread::msleep(5);
            QVERIFY2(child.state() == QProcess::Running, "the download ended before the kill point");
            child.kill(); // SIGKILL: no clean-up of any kind
            QVERIFY(child.waitForFinished(5000));
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);
            checkAfterKill();
            const qint64 now = QFileInfo(temp()).size();
            QVERIFY2(now >= previous, "the partial file shrank: the run did not resume");
            previous = now;
        }
        QVERIFY(!QFile::exists(target()));
        QProcess last;
        startChild(last, 0);
        QVERIFY(last.waitForFinished(60000));
        QCOMPARE(last.exitStatus(), QProcess::NormalExit);
        QCOMPARE(last.exitCode(), 0);
        QCOMPARE(FetchTestData::pythonDigest("full", target()), m_full);
        QVERIFY(!QFile::exists(temp()));
        const QByteArray log = TestEnvironment::readFile(m_env.path("child.log"));
        QVERIFY(log.contains("Resume from: " + QByteArray::number(previous)));
    }
};

QTEST_GUILESS_MAIN(TestDownloadCrash)
#include "tst_downloadcrash.moc"
