// The identity-token client when the account service's public key is not configured: a process
// reads that key once, so this runs on its own.
#include "Login/accountdatamanager.h"
#include "Login/accountdatatuning.h"

#include "commontool/CommonSDKTools.h"
#include "groundkit_settings.h"
#include "launcher_core_settings.h"

#include "AccountDataRecorder.h"
#include "MessageLog.h"
#include "TestEnvironment.h"
#include "TovServicePeer.h"

#include <QtTest>

namespace {

const QString kPath = QStringLiteral("/v3/api/v3/passport/identity-token/issue");

} // namespace

class TestAccountDataNoKey : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void nothingSentAndRetried();

private:
    TestEnvironment m_env;
    TovServicePeer m_peer;
};

void TestAccountDataNoKey::initTestCase()
{
    QVERIFY2(m_peer.start(m_env.path("double")), qPrintable(m_peer.errorText()));
    QMap<QString, QString> settings = m_peer.settings();
    // The rest of the peer's settings stay in place, so the missing key is what makes the round
    // fail.
    settings.remove(QStringLiteral("accountServerPubKey"));
    settings.insert(QStringLiteral("loginServerOrigin"), m_peer.url(QString()).toString());
    m_env.setSettings(settings);
    groundkit::settings::reload();
    launcher_core::settings::reload();
    CommonSDKTools::initUdid(QStringLiteral("udid-accountdata-nokey"));
    AccountDataTuning tuning;
    // Ten minutes, far beyond the length of the test: the retry is scheduled and shows as pending,
    // but does not fire a second round.
    tuning.retryDelayMs = 600000;
    AccountDataTuning::setForTesting(tuning);
}

void TestAccountDataNoKey::nothingSentAndRetried()
{
    MessageLog log;
    AccountDataManager manager;
    manager.SetLoginDataProvider([] {
        return IdentityTokenRequestParams{QStringLiteral("ct-nokey"), QStringLiteral("nxi-nokey"), QStringLiteral("mobile")};
    });
    // Attached before StartPolling(), because the round starts and fails inside that call; the
    // checks below run with no event loop in between.
    AccountDataRecorder recorder(manager);
    manager.StartPolling();

    QCOMPARE(recorder.finishedCount(), 1);
    QVERIFY(recorder.lastCode() != 0);
    // The code's value is left open beyond being non-zero; its text is reused to check that the
    // event and the warning carry the same code.
    const QString code = QString::number(recorder.lastCode());
    QCOMPARE(recorder.events(), (QStringList{"started", "finished " + code + " encrypt failed false"}));
    QVERIFY(manager.IsRetryPending());
    QVERIFY(!manager.IsInflight());
    QCOMPARE(log.lines("[AccountData]"),
             (QStringList{"I [AccountData] start polling, interval_ms= 7200000",
                          "W [AccountData] encrypt/sign failed: " + code,
                          "W [AccountData] request failed: encrypt failed", "I [AccountData] retry in ms= 600000"}));
    // The peer is running and its address is configured, so an empty list means the client gave up
    // before sending, not that a request got lost.
    QCOMPARE(m_peer.received(kPath).size(), 0);
    QVERIFY(!log.contains("ct-nokey"));
    QVERIFY(!log.contains("nxi-nokey"));
}

QTEST_GUILESS_MAIN(TestAccountDataNoKey)
#include "tst_accountdata_nokey.moc"
