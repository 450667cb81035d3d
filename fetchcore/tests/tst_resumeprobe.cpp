/*
 * Checks the probe that decides whether a server can answer byte-range requests. One small file is
 * served both by a real nginx and by a scriptable double; each data row gives the double a rule,
 * probes a server and compares the verdict and the logged warnings. Further cases cover a port
 * with no listener, a non-HTTP scheme and the headers sent with and without authentication.
 * initTestCase starts both servers, shortens the probe timeouts and installs the log callback that
 * fills the shared warning list.
 */
#include "DownloadGameManager.h"
#include "DownloadHooks.h"
#include "DownloadTuning.h"

#include "ContentHost.h"
#include "FetchTestData.h"
#include "NginxPeer.h"
#include "TestEnvironment.h"

#include <QtTest>

#include <mutex>

namespace {
std::mutex g_logMutex;
// Kept at file scope so that the captureless log callback can append to it; g_logMutex guards each
// access.
QStringList g_warnings;
} // namespace

class TestResumeProbe : public QObject
{
    Q_OBJECT

private:
    // Declared first and so destroyed last, after the two servers that serve files from its
    // folder.
    TestEnvironment m_env;
    NginxPeer m_nginx;
    ContentHost m_double;

private slots:
    void initTestCase()
    {
        QVERIFY(TestEnvironment::writeFile(m_env.path("served/f.bin"), FetchTestData::patternBytes(5000)));
        QVERIFY2(m_nginx.start(m_env.path("served")), qPrintable(m_nginx.errorText()));
        QVERIFY2(m_double.start(m_env.path("served")), qPrintable(m_double.errorText()));
        // The whole-probe limit of 1500 ms lies well under the 4000 ms delay of the "silent host"
        // row, so that row ends by timeout before an answer arrives.
        DownloadTuning tuning;
        tuning.probeConnectTimeoutMs = 1000;
        tuning.probeTimeoutMs = 1500;
        DownloadTuning::setForTesting(tuning);
        setDownloadLogCallback([](DownloadLogLevel level, const std::string &text) {
            if (level == DownloadLogLevel::Warning) {
                std::lock_guard<std::mutex> lock(g_logMutex);
                g_warnings << QString::fromStdString(text);
            }
        });
    }

    void cleanupTestCase()
    {
        setDownloadLogCallback({});
        DownloadTuning::resetForTesting();
    }

    void probe_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QJsonObject>("rule");
        QTest::addColumn<bool>("supported");
        QTest::addColumn<bool>("lengthWarning");
        QTest::newRow("nginx 206") << "nginx" << QJsonObject{} << true << false;
        QTest::newRow("206, usual spelling") << "double" << QJsonObject{} << true << false;
        QTest::newRow("206, lower-case header") << "double" << QJsonObject{{"range_header", "lower"}} << true << false;
        // Of the header spellings tried, the usual and the lower-case one count as range support,
        // all capitals do not.
        QTest::newRow("206, capitals only") << "double" << QJsonObject{{"range_header", "upper"}} << false << false;
        QTest::newRow("206 without header") << "double" << QJsonObject{{"range_header", "none"}} << false << false;
        // A wrong length does not change the verdict: the probe still reports support, and the
        // mismatch shows up as a warning.
        QTest::newRow("206, longer length") << "double" << QJsonObject{{"range_length", 1}} << true << true;
        QTest::newRow("200, ranges ignored") << "double" << QJsonObject{{"ignore_ranges", true}} << false << false;
        QTest::newRow("404") << "double" << QJsonObject{{"status", 404}} << false << false;
        QTest::newRow("silent host") << "double" << QJsonObject{{"delay_ms", 4000}} << false << false;
    }
    void probe()
    {
        QFETCH(QString, host);
        QFETCH(QJsonObject, rule);
        QFETCH(bool, supported);
        QFETCH(bool, lengthWarning);
        m_double.setRules({{"/f.bin", rule}});
        {
            // The lock ends with this block because the callback takes the same non-recursive
            // mutex; holding it through the probe could deadlock on the first warning.
            std::lock_guard<std::mutex> lock(g_logMutex);
            g_warnings.clear();
        }
        const QString url = host == "nginx" ? m_nginx.url("f.bin") : m_double.url("f.bin");
        QCOMPARE(DownloadGameManager::preCheckServerSupport(url.toStdString(), false, "dev"), supported);
        std::lock_guard<std::mutex> lock(g_logMutex);
        QCOMPARE(g_warnings.join('\n').contains("content length mismatch"), lengthWarning);
    }

    void noListenerAnswersQuickly()
    {
        const int port = NginxPeer::freePort(); // nothing listens there now
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!DownloadGameManager::preCheckServerSupport(QString("http://127.0.0.3:%1/f.bin").arg(port).toStdString(),
                                                            true, "dev"));
        QVERIFY(timer.elapsed() < 10000);
    }

    void otherProtocolsRefused()
    {
        // The file exists, so a missing file cannot explain the refusal.
        QVERIFY(!DownloadGameManager::preCheckServerSupport("file://" + m_env.path("served/f.bin").toStdString(), false, ""));
    }

    void deviceHeadersOnlyWithAuthentication_data()
    {
        QTest::addColumn<bool>("auth");
        QTest::newRow("auth on") << true;
        QTest::newRow("auth off") << false;
    }
    void deviceHeadersOnlyWithAuthentication()
    {
        QFETCH(bool, auth);
        m_double.setRules({});
        QVERIFY(DownloadGameManager::preCheckServerSupport(m_double.url("f.bin").toStdString(), auth, "DEV-9"));
        // The probe asks for two bytes, 1 to 2 inclusive. A header that was not sent reads as an
        // empty string, which is what the "auth off" row expects.
        const QJsonObject headers = m_double.requests().last().value("headers").toObject();
        QCOMPARE(headers.value("Range").toString(), QString("bytes=1-2"));
        QCOMPARE(headers.value("sdk-udid").toString(), auth ? QString("DEV-9") : QString());
        QCOMPARE(headers.value("sdk-appid").toString(), auth ? QString("veld") : QString());
    }
};

QTEST_GUILESS_MAIN(TestResumeProbe)
#include "tst_resumeprobe.moc"
