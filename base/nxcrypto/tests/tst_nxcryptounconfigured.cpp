// The service singletons when no public key is configured, or the configured one is unusable:
// each says so once in the log and refuses to make a session.
#include "nxcrypto/NxCryptoAccountManager.h"
#include "nxcrypto/NxCryptoLaunchManager.h"

#include "groundkit_settings.h"

#include "TestEnvironment.h"

#include <QTest>

namespace {

QStringList g_warnings;

void collectWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg)
        g_warnings.append(message);
}

} // namespace

class TestNxCryptoUnconfigured : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void refusesAndSaysSoOnce_data();
    void refusesAndSaysSoOnce();

private:
    TestEnvironment m_env;
    QtMessageHandler m_previous = nullptr;
};

void TestNxCryptoUnconfigured::initTestCase()
{
    // The launch key is not set; the account key is neither a concealed nor a plain key text.
    m_env.setSettings({{"accountServerPubKey", "c29tZXRoaW5nIGVsc2U="}});
    groundkit::settings::reload();
    m_previous = qInstallMessageHandler(collectWarnings);
}

void TestNxCryptoUnconfigured::cleanupTestCase()
{
    qInstallMessageHandler(m_previous);
}

void TestNxCryptoUnconfigured::refusesAndSaysSoOnce_data()
{
    QTest::addColumn<bool>("launch");
    QTest::addColumn<QString>("warning");
    QTest::newRow("not configured") << true
                                    << "[NxCrypto] no public key configured for service launch-server - its requests cannot be protected";
    QTest::newRow("not usable") << false << "[NxCrypto] the configured public key of service app is not usable";
}

void TestNxCryptoUnconfigured::refusesAndSaysSoOnce()
{
    QFETCH(bool, launch);
    QFETCH(QString, warning);
    g_warnings.clear();
    NxCrypto &client = launch ? static_cast<NxCrypto &>(NxCryptoLaunchManager::instance())
                              : static_cast<NxCrypto &>(NxCryptoAccountManager::instance());
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(QString::fromLatin1(client.serverPubKeyB64()), QString());
        int code = 0;
        QVERIFY(!client.Init(&code));
        QCOMPARE(code, -1);
        code = 0;
        QVERIFY(!client.EncryptRequest(nullptr, 0, &code));
        QCOMPARE(code, -1);
        QVERIFY(!client.IsReady());
    }
    QCOMPARE(g_warnings, QStringList{warning});
}

QTEST_GUILESS_MAIN(TestNxCryptoUnconfigured)
#include "tst_nxcryptounconfigured.moc"
