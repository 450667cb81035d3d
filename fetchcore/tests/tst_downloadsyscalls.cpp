#include "FetchTestData.h"
#include "NginxPeer.h"
#include "TestEnvironment.h"

#include <QtTest>

#include <QRegularExpression>

// The engine as a whole process (fetchcore_get) over many small files, its system calls
// recorded by strace: per file it opens its temp file once, syncs it once and renames it once,
// never looks up a file that is not there, and the run reads the free space of its folder once.
class TestDownloadSyscalls : public QObject
{
    Q_OBJECT

private:
    TestEnvironment m_env;
    NginxPeer m_nginx;
    QString m_strace;

    // The recorded calls that name a path inside the folder.
    static QStringList callsIn(const QString &trace, const QString &folder)
    {
        QStringList calls;
        for (const QString &line : trace.split('\n')) {
            if (line.contains('"' + folder + '/') || line.contains('"' + folder + '"'))
                calls << line;
        }
        return calls;
    }

private slots:
    void initTestCase()
    {
        m_strace = QStandardPaths::findExecutable("strace");
        if (m_strace.isEmpty())
            QSKIP("strace is not installed (Debian package strace)");
        QVERIFY2(m_nginx.start(m_env.path("served")), qPrintable(m_nginx.errorText()));
    }

    void smallFilesCostOnlyTheirWork()
    {
        const int count = 60;
        QStringList lines;
        for (int i = 0; i < count; ++i) {
            const QString name = QString("s%1.bin").arg(i);
            QVERIFY(TestEnvironment::writeFile(m_env.path("served/" + name), FetchTestData::patternBytes(65536, quint32(i))));
            lines << QStringList{m_nginx.url(name), m_env.path("game/" + name), "65536"}.join('\t');
        }
        const QString list = m_env.path("list.txt");
        QVERIFY(TestEnvironment::writeFile(list, lines.join('\n').toUtf8() + "\n"));
        const QString trace = m_env.path("trace.txt");
        QProcess child;
        child.start(m_strace, {"-f", "-qq", "-o", trace, "-e", "trace=%file,%desc,statfs,fstatfs",
                               TestEnvironment::testBinDir() + "/fetchcore_get", list});
        QVERIFY(child.waitForFinished(120000));
        const QString stderrText = QString::fromLocal8Bit(child.readAllStandardError());
        if (stderrText.contains("ptrace"))
            QSKIP(qPrintable("strace cannot trace here: " + stderrText.trimmed()));
        QCOMPARE(child.exitCode(), 0);
        for (int i = 0; i < count; ++i) {
            const QString name = QString("s%1.bin").arg(i);
            QVERIFY2(TestEnvironment::readFile(m_env.path("game/" + name)) == TestEnvironment::readFile(m_env.path("served/" + name)),
                     qPrintable(name));
        }
        const QString folder = QFileInfo(m_env.path("game")).absoluteFilePath();
        const QStringList calls = callsIn(QString::fromUtf8(TestEnvironment::readFile(trace)), folder);
        QVERIFY(!calls.isEmpty());
        // The folder itself is made once per run; no file in it is looked up in vain.
        const QStringList failedLookups =
            calls.filter(folder + '/').filter(QRegularExpression("= -1 E")).filter(QRegularExpression("stat"));
        QVERIFY2(failedLookups.isEmpty(), qPrintable(failedLookups.join('\n')));
        QCOMPARE(calls.filter(QRegularExpression("^\\d+\\s+statv?fs\\(")).size(), 1);
        QCOMPARE(calls.filter(QRegularExpression("^\\d+\\s+rename(at2?)?\\(")).size(), count);
        QCOMPARE(calls.filter(QRegularExpression("^\\d+\\s+open(at)?\\(.*\\.tmp\".*O_CREAT")).size(), count);
        // The syncs name no path: each one is on a temp file's descriptor, one a file.
        const QStringList all = QString::fromUtf8(TestEnvironment::readFile(trace)).split('\n');
        QCOMPARE(all.filter(QRegularExpression("^\\d+\\s+f(data)?sync\\(")).size(), count);
    }
};

QTEST_GUILESS_MAIN(TestDownloadSyscalls)
#include "tst_downloadsyscalls.moc"
