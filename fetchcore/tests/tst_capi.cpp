/*
 * Calls C check functions that return 0 on success, two of them with a URL and a target path for a
 * real download. initTestCase has to run first, since it writes the served file, works out its
 * digest and starts nginx.
 */
#include "capi_checks.h"

#include "FetchTestData.h"
#include "NginxPeer.h"
#include "TestEnvironment.h"

#include <QtTest>

// Drives the C checks (compiled as C11) against nginx.
class TestCApi : public QObject
{
    Q_OBJECT

private:
    TestEnvironment m_env;
    NginxPeer m_nginx;
    QByteArray m_data;
    QString m_headTail;

private slots:
    void initTestCase()
    {
        m_data = FetchTestData::patternBytes(300000, 5);
        QVERIFY(TestEnvironment::writeFile(m_env.path("served/c.bin"), m_data));
        m_headTail = FetchTestData::pythonDigest("headtail", m_env.path("served/c.bin"));
        QVERIFY2(m_nginx.start(m_env.path("served")), qPrintable(m_nginx.errorText()));
    }

    void oneFileRun()
    {
        char message[512] = {};
        const QString target = m_env.path("game/c.bin");
        // The pointers come from temporaries that live until the whole call expression ends, so
        // they stay valid while the C function runs.
        QCOMPARE(capi_download_one(m_nginx.url("c.bin").toUtf8().constData(), target.toUtf8().constData(),
                                   m_headTail.toUtf8().constData(), uint64_t(m_data.size()), message, sizeof(message)),
                 0);
        QCOMPARE(TestEnvironment::readFile(target), m_data);
        Q_UNUSED(message);
    }

    void nullCallbacks() { QCOMPARE(capi_null_callbacks(), 0); }
    void errorStringBuffers() { QCOMPARE(capi_error_string_buffers(), 0); }
    void translateRetry() { QCOMPARE(capi_translate_retry(), 0); }

    void logSilenced()
    {
        // A separate folder, game2, keeps the file that oneFileRun left in game from being in
        // place already.
        QCOMPARE(capi_log_silenced(m_nginx.url("c.bin").toUtf8().constData(),
                                   m_env.path("game2/c.bin").toUtf8().constData(), uint64_t(m_data.size())),
                 0);
    }
};

QTEST_GUILESS_MAIN(TestCApi)
#include "tst_capi.moc"
