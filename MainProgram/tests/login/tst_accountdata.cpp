/*
 * Drives AccountDataManager through polling, refresh, retry and clear, and checks its signals, its
 * state flags, its log lines and what the services double received. A test can queue a script on
 * the double, which shapes the answer to the next request on that path; without one the double
 * issues a token. Poll and retry delays are far longer than a test waits, so attempts come from
 * direct calls and not from timers. The double lives for the whole run, so received requests are
 * counted against a size taken beforehand, while log and account parameters are renewed for each
 * row.
 */
#include "Login/accountdatamanager.h"
#include "Login/accountdatatuning.h"

#include "commontool/CommonSDKTools.h"
#include "groundkit_settings.h"
#include "launcher_core_settings.h"

#include "AccountDataRecorder.h"
#include "MessageLog.h"
#include "TestEnvironment.h"
#include "TovServicePeer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QtTest>

#include <memory>

namespace {

// The double sees this path with a leading /v3, while the client's POST log line names only the
// part after it.
const QString kPath = QStringLiteral("/v3/api/v3/passport/identity-token/issue");
const QString kChannelToken = QStringLiteral("ct-7f3a-fixture");
const QString kNxiToken = QStringLiteral("nxi-91bd-fixture");
const QString kUdid = QStringLiteral("udid-accountdata-test");
// One hour here and ten minutes below: both outlast the waits of these tests, so a pending retry
// stays pending and can be checked.
constexpr int kPollMs = 3600000;
constexpr int kRetryMs = 600000;

const QString kStartLine = QStringLiteral("I [AccountData] start polling, interval_ms= 3600000");
const QString kPostLine = QStringLiteral("I [AccountData] POST /api/v3/passport/identity-token/issue expireDuration= 7210");
const QString kRetryLine = QStringLiteral("I [AccountData] retry in ms= 600000");
const QString kSkipLine = QStringLiteral("I [AccountData] skip request, nxiToken/channelToken empty");

// Qt's own text for what it finds wrong with these bytes, as the client reports it.
QString jsonErrorOf(const QByteArray &text)
{
    // Taking the text from the Qt in use keeps the expected lines right when Qt changes its
    // wording.
    QJsonParseError error;
    QJsonDocument::fromJson(text, &error);
    return error.errorString();
}

// Puts values known only after the run into the expected texts: with {code} as 401, "finished
// {code} {msg} false" starts with "finished 401". The list is taken by value, so the caller's own
// stays as it was.
QStringList filled(QStringList texts, const QMap<QString, QString> &values)
{
    for (QString &text : texts) {
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            text.replace(it.key(), it.value());
    }
    return texts;
}

// The header names this client sets or must not set, in lower case.
const QStringList kOwnHeaders = {"user-agent", "sdk-platform", "sdk-appid", "sdk-channelname", "sdk-udid",
                                 "sdk-gameversion", "tov-client-pub", "tov-sign", "tov-timestamp", "tov-nonce",
                                 "tov-service", "tov-request-base64encoded", "tov-identitytoken"};

} // namespace

// The identity-token client against the login server of the services double, over HTTPS.
class TestAccountData : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void wire_data();
    void wire();
    void doubleRefusesUnopenedBody();
    void outcome_data();
    void outcome();
    void noProviderWarnsAndRetries();
    void emptyTokensOnlySkip_data();
    void emptyTokensOnlySkip();
    void attemptWhileInFlightSendsNothing();
    void twoFailuresArmOneRetry();
    void outcomeStopsPendingRetry_data();
    void outcomeStopsPendingRetry();
    void outcomeWhilePollingOff_data();
    void outcomeWhilePollingOff();
    void startPollingTwice();
    void clearWhileHeld();
    void clearRightAfterSending();
    void droppedReplyLeavesNextRequestAlone();
    void notConfiguredLogsOnce();

private:
    void pointSettings(bool withOrigin);
    std::unique_ptr<AccountDataManager> makeManager(bool withProvider = true);
    QJsonArray received() { return m_peer.received(kPath); }
    void drainScripts();
    QStringList lines() const { return m_log->lines(QStringLiteral("[AccountData]")); }

    // Declared before the double, which is started on a path from it. Members are destroyed in
    // reverse order, so the environment outlives the double.
    TestEnvironment m_env;
    TovServicePeer m_peer;
    IdentityTokenRequestParams m_params;
    // Held by pointer so that init can give each row an empty log and cleanup can end it.
    std::unique_ptr<MessageLog> m_log;
};

// The double has to be running before pointSettings asks it for its settings and its address.
void TestAccountData::initTestCase()
{
    QVERIFY2(m_peer.start(m_env.path("double")), qPrintable(m_peer.errorText()));
    pointSettings(true);
    CommonSDKTools::initUdid(kUdid);
}

// Writes the double's settings, with or without the login server's origin. Both settings modules
// are reloaded after the write; the other way round they would read the earlier values.
void TestAccountData::pointSettings(bool withOrigin)
{
    QMap<QString, QString> settings = m_peer.settings();
    if (withOrigin)
        settings.insert(QStringLiteral("loginServerOrigin"), m_peer.url(QString()).toString());
    m_env.setSettings(settings);
    groundkit::settings::reload();
    launcher_core::settings::reload();
}

// Qt Test calls init and cleanup around each data row, not only around each function. A row that
// empties the tokens or shortens the time-out therefore leaves nothing behind for the next one.
void TestAccountData::init()
{
    m_params = {kChannelToken, kNxiToken, QStringLiteral("mobile")};
    AccountDataTuning tuning;
    tuning.pollIntervalMs = kPollMs;
    tuning.retryDelayMs = kRetryMs;
    AccountDataTuning::setForTesting(tuning);
    m_log = std::make_unique<MessageLog>();
}

// After each row, the lines still in the log must show neither of the account's tokens nor an
// issued identity token, which is known by its "idt-" prefix. The check reads m_log, so it has to
// come before the reset.
void TestAccountData::cleanup()
{
    const QStringList secrets{kChannelToken, kNxiToken, QStringLiteral("idt-")};
    for (const QString &secret : secrets)
        QVERIFY2(!m_log->contains(secret), qPrintable(QStringLiteral("a log line shows %1").arg(secret)));
    m_log.reset();
    AccountDataTuning::resetForTesting();
    drainScripts();
}

// A script a row left unused (a resent request did not come) must not reach the next test:
// requests that do not open still take the next script for the path.
void TestAccountData::drainScripts()
{
    // A 400 is the double's own refusal of a body that is not sealed, so it shows that no script
    // was left. Eight posts are enough for the largest stock a row queues, the four of the
    // "dropped" row.
    for (int i = 0; i < 8; ++i) {
        const TovServicePeer::Reply reply = m_peer.post(QNetworkRequest(m_peer.url(kPath)), "not sealed");
        if (reply.status == 400)
            return;
    }
}

std::unique_ptr<AccountDataManager> TestAccountData::makeManager(bool withProvider)
{
    auto manager = std::make_unique<AccountDataManager>();
    // The provider copies m_params when it is called, not now, so a test may still change the
    // account after the manager is made, as clearWhileHeld does.
    if (withProvider)
        manager->SetLoginDataProvider([this] { return m_params; });
    return manager;
}

// Only the exact text "mobile" becomes "mobile_onekey". A capital letter, a trailing blank or an
// empty name gives an empty header value.
void TestAccountData::wire_data()
{
    QTest::addColumn<QString>("channelName");
    QTest::addColumn<QString>("channelHeader");
    QTest::newRow("mobile") << "mobile" << "mobile_onekey";
    QTest::newRow("Mobile") << "Mobile" << "";
    QTest::newRow("mobile with a blank") << "mobile " << "";
    QTest::newRow("empty") << "" << "";
}

// Makes one attempt and checks the request as the double received it: header names with their case
// and order, header values, content type and the opened body.
void TestAccountData::wire()
{
    QFETCH(QString, channelName);
    QFETCH(QString, channelHeader);
    m_params.channelName = channelName;
    const int before = received().size();
    auto manager = makeManager();
    AccountDataRecorder recorder(*manager);
    manager->StartPolling();
    QVERIFY(recorder.waitFinished(1));
    // Entry 0 is "started", so the finish is entry 1. The message between the code and the flag is
    // empty.
    QCOMPARE(recorder.events().value(1), QStringLiteral("finished 0  true"));

    const QJsonArray entries = received();
    QCOMPARE(entries.size(), before + 1);
    const QJsonObject entry = entries.last().toObject();
    // The double notes an error on an entry whose body it could not open, as
    // doubleRefusesUnopenedBody shows, so a missing "error" means that the sealed body was opened.
    QVERIFY2(!entry.contains("error"), qPrintable(entry.value("error").toString()));
    QStringList names;
    QMap<QString, QString> values;
    QString contentType;
    for (const QJsonValue &pair : entry.value("headers").toArray()) {
        const QString name = pair.toArray().at(0).toString();
        // Read before the filter below, since content-type is not among kOwnHeaders and would be
        // passed over.
        if (name.compare("content-type", Qt::CaseInsensitive) == 0)
            contentType = pair.toArray().at(1).toString();
        // Headers outside the list, such as those Qt adds by itself, are left out, so the
        // comparison depends on the client alone.
        if (!kOwnHeaders.contains(name.toLower()))
            continue;
        names.append(name);
        values.insert(name, pair.toArray().at(1).toString());
    }
    // kOwnHeaders also knows tov-identitytoken, which is missing here on purpose: a request that
    // carried it would make the lists differ.
    const QStringList expected{"User-Agent", "sdk-platform", "sdk-appid", "sdk-channelname", "sdk-udid",
                               "sdk-gameversion", "Tov-Client-Pub", "Tov-Sign", "Tov-Timestamp", "Tov-Nonce",
                               "Tov-Service", "tov-request-base64encoded"};
    QCOMPARE(names, expected);
    QCOMPARE(values.value("User-Agent"), QStringLiteral("Mozilla/5.0"));
    QCOMPARE(values.value("sdk-platform"), QStringLiteral("windows_oversea_release"));
    QCOMPARE(values.value("sdk-appid"), QStringLiteral("veld"));
    // value() gives an empty string for a missing key as well. Without this check, the rows that
    // expect an empty channel name would pass even if the header were not sent.
    QVERIFY(values.contains("sdk-channelname"));
    QCOMPARE(values.value("sdk-channelname"), channelHeader);
    QCOMPARE(values.value("sdk-udid"), kUdid);
    QCOMPARE(values.value("sdk-gameversion"), QStringLiteral("1.0.0"));
    QCOMPARE(values.value("Tov-Service"), QStringLiteral("app"));
    QCOMPARE(values.value("tov-request-base64encoded"), QStringLiteral("true"));
    QCOMPARE(contentType, QStringLiteral("application/json"));
    // Compared as text, so compact form and key order count too; QJsonObject writes its keys
    // sorted, which puts channelToken first and nxiToken last.
    QCOMPARE(entry.value("plain").toString(),
             QStringLiteral("{\"channelToken\":\"ct-7f3a-fixture\",\"expireDuration\":7210,"
                            "\"nxiToken\":\"nxi-91bd-fixture\"}"));
}

// Makes sure that the double can refuse. Right headers around an unsealed body must give status
// 400 and an entry with an error text; wire relies on that entry and drainScripts on that status.
void TestAccountData::doubleRefusesUnopenedBody()
{
    const int before = received().size();
    QNetworkRequest request(m_peer.url(kPath));
    request.setRawHeader("Tov-Service", "app");
    request.setRawHeader("tov-request-base64encoded", "true");
    const TovServicePeer::Reply reply = m_peer.post(request, "bm90IHNlYWxlZA==");
    QCOMPARE(reply.status, 400);
    const QJsonArray entries = received();
    QCOMPARE(entries.size(), before + 1);
    QVERIFY(!entries.last().toObject().value("error").toString().isEmpty());
}

// Each row names the double's script and all that one attempt must leave behind: code, message,
// signals, retry state and log. Texts in braces are filled in by outcome after the run, and
// "{any}" as the message accepts whatever text is not empty.
void TestAccountData::outcome_data()
{
    QTest::addColumn<QJsonObject>("script");
    QTest::addColumn<int>("transferTimeoutMs");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<bool>("retry");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QString>("tovLine");

    // The finish is reported before the token. The 7210 seconds given with the token equal the
    // expireDuration in the POST line.
    const QStringList success{"started", "finished 0  true", "token {token} 7210"};
    const QStringList okLog{kStartLine, kPostLine, "I [AccountData] refresh ok"};
    QTest::newRow("issued") << QJsonObject() << 10000 << 0 << "" << success << false << okLog << "";
    QTest::newRow("unsigned reply") << QJsonObject{{"omit_sign", true}} << 10000 << 0 << "" << success << false << okLog
                                    << "I [TovCrypto] response missing Tov-Sign, skip verify";

    // A whole code other than 0 is the server's verdict. The token is declared invalid before the
    // finish, the finish carries true, and no retry is armed: code 50 gives "started",
    // "invalidated", "finished 50 account banned true".
    const QList<QPair<int, QString>> refusals{{50, "account banned"}, {51, "token expired"}, {7, "invalid"}};
    for (const auto &refusal : refusals) {
        // One refusal logs this line twice, so the expected log below names it twice.
        const QString codeLine = QStringLiteral("W [AccountData] response code= %1 message= %2")
                                     .arg(refusal.first)
                                     .arg(refusal.second);
        const QString finished = QStringLiteral("finished %1 %2 true").arg(refusal.first).arg(refusal.second);
        QTest::addRow("refused with code %d", refusal.first)
            << QJsonObject{{"code", refusal.first}, {"message", refusal.second}} << 10000 << refusal.first
            << refusal.second << QStringList{"started", "invalidated", finished} << false
            << QStringList{kStartLine, kPostLine, codeLine, codeLine} << "";
    }

    // A failed attempt: the lines between the POST line and the retry line are the row's.
    const auto failure = [](const char *name, const QJsonObject &script, int code, const QString &message,
                            const QStringList &lines, const QString &tovLine = QString(), int timeoutMs = 10000) {
        QTest::newRow(name) << script << timeoutMs << code << message
                            << QStringList{"started", "finished {code} {msg} false"} << true
                            << QStringList{kStartLine, kPostLine} + lines + QStringList{kRetryLine} << tovLine;
    };
    // Without an integer "code" the answer is no verdict: a decoding failure, retried.
    const QStringList codeMissing{"W [AccountData] response json parse error: code missing"};
    failure("code missing", {{"omit_code", true}}, -1, "code missing", codeMissing);
    failure("code as text", {{"body", R"({"code":"0","message":"","data":"x"})"}}, -1, "code missing", codeMissing);
    // 50.5 is a number but not a whole one. Cut down to 50 it would pass for a refusal and end the
    // retries.
    failure("code not whole", {{"body", R"({"code":50.5,"message":"half"})"}}, -1, "code missing", codeMissing);
    const QString notJson = jsonErrorOf("<html>gateway</html>");
    failure("body not JSON", {{"body", "<html>gateway</html>"}}, -1, notJson,
            {"W [AccountData] response json parse error: " + notJson});
    const QString decryptFailed = QStringLiteral("W [AccountData] request failed: decrypt failed");
    // Code 0 with nothing to decrypt ends in the same "decrypt failed" message as a broken reply;
    // only the first log line tells the two apart.
    failure("code 0, data empty", {{"code", 0}, {"data", ""}}, -1, "decrypt failed",
            {"W [AccountData] code=0 but data empty", decryptFailed});
    // Here and in the next row the finish carries the number of the failed step, -8 for the
    // signature and -4 for the authentication tag. The message is the same for both, and the
    // [TovCrypto] line has the detail.
    failure("signed over another nonce", {{"sign_nonce", true}}, -8, "decrypt failed",
            {"W [AccountData] decrypt/verify failed: -8", decryptFailed},
            "C [TovCrypto] VerifySign failed: -8 signature mismatch");
    failure("one byte flipped", {{"flip", true}}, -4, "decrypt failed",
            {"W [AccountData] decrypt/verify failed: -4", decryptFailed},
            "C [TovCrypto] DecryptResponse failed: -4 auth tag mismatch");
    const QString wordsError = jsonErrorOf("plain words");
    // In this row and the next the reply itself opens and the fault lies in the payload: first it
    // is not JSON, then it is JSON without a token.
    failure("payload not JSON", {{"payload", "plain words"}}, -1, wordsError,
            {"W [AccountData] ret json parse error: " + wordsError});
    failure("payload without a token", {{"payload", "{\"x\":1}"}}, -1, "inner ret empty",
            {"W [AccountData] inner ret empty"});

    // A transport failure logs two lines, the first with Qt's error number and the HTTP status,
    // the second with the text alone. Status 500 gives qtError= 401 http= 500; when no answer
    // came, http is 0.
    const auto network = [](const char *http) {
        return QStringList{QStringLiteral("W [AccountData] request failed qtError= {code} http= %1 err= {msg}").arg(http),
                           "W [AccountData] request failed: {msg}"};
    };
    failure("status 500", {{"status", 500}}, int(QNetworkReply::InternalServerError), "{any}", network("500"));
    // Qt sends the request again by itself when the connection closes before an answer.
    failure("dropped", {{"drop", true}, {"times", 4}}, int(QNetworkReply::RemoteHostClosedError), "{any}",
            network("0"));
    // The double holds its answer for 3000 ms while this row allows 500 ms, so the time-out
    // strikes first. The other rows keep 10000 ms.
    failure("held past the time-out", {{"delay_ms", 3000}}, int(QNetworkReply::TimeoutError), "{any}", network("0"),
            QString(), 500);
}

void TestAccountData::outcome()
{
    QFETCH(QJsonObject, script);
    QFETCH(int, transferTimeoutMs);
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(QStringList, events);
    QFETCH(bool, retry);
    QFETCH(QStringList, log);
    QFETCH(QString, tovLine);

    // Starting from the current tuning keeps the long poll and retry delays that init has set;
    // only the transfer time-out changes.
    AccountDataTuning tuning = AccountDataTuning::current();
    tuning.transferTimeoutMs = transferTimeoutMs;
    AccountDataTuning::setForTesting(tuning);
    // An empty script stands for the double's normal answer, so nothing is queued.
    if (!script.isEmpty()) {
        script.insert("path", kPath);
        QVERIFY(m_peer.script(script));
    }
    const int before = received().size();
    auto manager = makeManager();
    AccountDataRecorder recorder(*manager);
    manager->StartPolling();
    QVERIFY(recorder.waitFinished(1));

    QCOMPARE(recorder.lastCode(), code);
    // The wording of network errors is Qt's, so only its presence is checked. The text received
    // then goes in for {msg} below, which makes signal and log lines agree with each other.
    if (message == "{any}")
        QVERIFY(!recorder.lastMessage().isEmpty());
    else
        QCOMPARE(recorder.lastMessage(), message);
    const QJsonArray entries = received();
    // At least one new entry, not exactly one, since Qt may send a dropped request again.
    QVERIFY(entries.size() > before);
    // The token comes from the double's last entry, so the client must publish the very token that
    // was issued.
    const QMap<QString, QString> values{{"{code}", QString::number(recorder.lastCode())},
                                        {"{msg}", recorder.lastMessage()},
                                        {"{token}", entries.last().toObject().value("token").toString()}};
    QCOMPARE(recorder.events(), filled(events, values));
    if (events.last().startsWith("token"))
        QVERIFY(recorder.lastToken().startsWith("idt-"));
    QCOMPARE(manager->IsRetryPending(), retry);
    QVERIFY(!manager->IsInflight());
    // The whole list is compared, so an extra or missing [AccountData] line fails the row. The
    // [TovCrypto] line is only looked for among the others.
    QCOMPARE(lines(), filled(log, values));
    if (!tovLine.isEmpty())
        QVERIFY2(m_log->lines("[TovCrypto]").contains(tovLine), qPrintable(m_log->lines("[TovCrypto]").join('\n')));
}

// StartPolling makes its first attempt within the call, so the checks need no wait. Without a
// provider the attempt ends before "started", yet a retry is armed, unlike with empty tokens.
void TestAccountData::noProviderWarnsAndRetries()
{
    auto manager = makeManager(false);
    AccountDataRecorder recorder(*manager);
    manager->StartPolling();
    QCOMPARE(recorder.events(), QStringList());
    QVERIFY(manager->IsRetryPending());
    QCOMPARE(lines(), (QStringList{kStartLine, "W [AccountData] skip request, login data provider empty", kRetryLine}));
}

void TestAccountData::emptyTokensOnlySkip_data()
{
    QTest::addColumn<QString>("channelToken");
    QTest::addColumn<QString>("nxiToken");
    QTest::newRow("no nxiToken") << kChannelToken << "";
    QTest::newRow("no channelToken") << "" << kNxiToken;
    QTest::newRow("neither") << "" << "";
}

// One missing token is enough to stop an attempt: no signal, no request and no retry. StartPolling
// and TriggerRefresh each make an attempt, hence the two skip lines.
void TestAccountData::emptyTokensOnlySkip()
{
    QFETCH(QString, channelToken);
    QFETCH(QString, nxiToken);
    m_params.channelToken = channelToken;
    m_params.nxiToken = nxiToken;
    const int before = received().size();
    auto manager = makeManager();
    AccountDataRecorder recorder(*manager);
    manager->StartPolling();
    manager->TriggerRefresh();
    QCOMPARE(recorder.events(), QStringList());
    QVERIFY(!manager->IsRetryPending());
    QVERIFY(!manager->IsInflight());
    QCOMPARE(lines(), (QStringList{kStartLine, kSkipLine, kSkipLine}));
    QCOMPARE(received().size(), before);
}

void TestAccountData::attemptWhileInFlightSendsNothing()
{
    // The delay keeps the first request open while the further attempts are made.
    QVERIFY(m_peer.script({{"path", kPath}, {"delay_ms", 1500}}));
    const int before = received().size();
    auto manager = makeManager();
    AccountDataRecorder recorder(*manager);
    manager->StartPolling();
    QVERIFY(manager->IsInflight());
    // What a poll tick and a retry do, while the double holds its answer.
    manager->TriggerRefresh();
    manager->RequestIdentityToken();
    QCOMPARE(recorder.startedCount(), 1);
    QVERIFY(recorder.waitFinished(1));
    QCOMPARE(recorder.lastCode(), 0);
    // Checked again after the answer, to show that the attempts made meanwhile were dropped and
    // not saved up for later.
    QCOMPARE(recorder.startedCount(), 1);
    QCOMPARE(received().size(), before + 1);
    QCOMPARE(lines().count(kPostLine), 1);
}

// The second failure finds a retry already pending and leaves it alone: two POST lines, but one
// retry line. The script's "times" of 2 serves both requests.
void TestAccountData::twoFailuresArmOneRetry()
{
    QVERIFY(m_peer.script({{"path", kPath}, {"status", 500}, {"times", 2}}));
    auto manager = makeManager();
    AccountDataRecorder recorder(*manager);
    manager->StartPolling();
    QVERIFY(recorder.waitFinished(1));
    QVERIFY(manager->IsRetryPending());
    manager->TriggerRefresh();
    QVERIFY(recorder.waitFinished(2));
    QCOMPARE(recorder.lastCode(), int(QNetworkReply::InternalServerError));
    QVERIFY(manager->IsRetryPending());
    QCOMPARE(lines().count(kRetryLine), 1);
    QCOMPARE(lines().count(kPostLine), 2);
}

void TestAccountData::outcomeStopsPendingRetry_data()
{
    QTest::addColumn<QJsonObject>("script");
    QTest::addColumn<QString>("last");
    QTest::newRow("success") << QJsonObject() << "token";
    QTest::newRow("refusal") << QJsonObject{{"code", 50}, {"message", "account banned"}}
                             << "finished 50 account banned true";
}

// A failure arms the retry, then an answer from the server must stop it, be it a token or a
// refusal. Otherwise the client would ask again after the matter was settled.
void TestAccountData::outcomeStopsPendingRetry()
{
    QFETCH(QJsonObject, script);
    QFETCH(QString, last);
    QVERIFY(m_peer.script({{"path", kPath}, {"status", 500}}));
    auto manager = makeManager();
    AccountDataRecorder recorder(*manager);
    manager->StartPolling();
    QVERIFY(recorder.waitFinished(1));
    QVERIFY(manager->IsRetryPending());
    // Queued only after the first attempt has finished, so that it shapes the second answer. The
    // success row queues nothing and gets a token.
    if (!script.isEmpty()) {
        script.insert("path", kPath);
        QVERIFY(m_peer.script(script));
    }
    manager->TriggerRefresh();
    QVERIFY(recorder.waitFinished(2));
    // Only the beginning is compared, because the issued token is not known in advance.
    QVERIFY(recorder.events().last().startsWith(last));
    QVERIFY(!manager->IsRetryPending());
}

void TestAccountData::outcomeWhilePollingOff_data()
{
    QTest::addColumn<bool>("throughDouble");
    QTest::addColumn<bool>("failure");
    QTest::newRow("reply from the double") << true << false;
    QTest::newRow("success handed in") << false << false;
    QTest::newRow("failure handed in") << false << true;
}

// StartPolling is not called here, so each outcome reaches a client that is not polling. Success
// or failure, it must be reported as "finished -1 !polling_ false", with no token published and no
// retry armed.
void TestAccountData::outcomeWhilePollingOff()
{
    QFETCH(bool, throughDouble);
    QFETCH(bool, failure);
    auto manager = makeManager();
    // A unique_ptr cannot be copied into the callbacks, so they hold the plain pointer. The
    // manager lives until the end of the function, past the wait.
    AccountDataManager *client = manager.get();
    AccountDataRecorder recorder(*manager);
    if (throughDouble) {
        // Post is called directly with the client's own handlers, so a real reply comes in while
        // polling is off.
        manager->Post(kChannelToken, kNxiToken, QStringLiteral("mobile"), 7210,
                      [client](const QByteArray &body) { client->OnIdentityTokenSuccess(body); },
                      [client](int code, const QString &message) { client->OnIdentityTokenFail(code, message); });
        QVERIFY(recorder.waitFinished(1));
    } else if (failure) {
        manager->OnIdentityTokenFail(401, QStringLiteral("server error"));
    } else {
        manager->OnIdentityTokenSuccess(R"({"code":0,"ret":{"identityToken":"idt-handed-in"}})");
    }
    QCOMPARE(recorder.events().last(), QStringLiteral("finished -1 !polling_ false"));
    QCOMPARE(recorder.finishedCount(), 1);
    QCOMPARE(recorder.lastToken(), QString());
    QVERIFY(!manager->IsRetryPending());
    QVERIFY(!manager->IsPolling());
}

// A second StartPolling writes no second start line but still makes an attempt at once: one start
// line, two POST lines. The first attempt has to be finished by then, or the second would be
// dropped as one made in flight.
void TestAccountData::startPollingTwice()
{
    const int before = received().size();
    auto manager = makeManager();
    AccountDataRecorder recorder(*manager);
    manager->StartPolling();
    QVERIFY(recorder.waitFinished(1));
    manager->StartPolling();
    QVERIFY(recorder.waitFinished(2));
    QCOMPARE(lines().count(kStartLine), 1);
    QCOMPARE(lines().count(kPostLine), 2);
    QCOMPARE(recorder.startedCount(), 2);
    QCOMPARE(received().size(), before + 2);
}

// Clears the client while a retry is pending and a request is held. The flags must drop at once,
// whereas the finish of the aborted request comes later and is checked apart.
void TestAccountData::clearWhileHeld()
{
    QVERIFY(m_peer.script({{"path", kPath}, {"status", 500}}));
    auto manager = makeManager();
    AccountDataRecorder recorder(*manager);
    manager->StartPolling();
    QVERIFY(recorder.waitFinished(1));
    QVERIFY(manager->IsRetryPending());

    // Six seconds leave time to see the request arrive and to call Clear before the answer goes
    // out.
    QVERIFY(m_peer.script({{"path", kPath}, {"delay_ms", 6000}}));
    const int before = received().size();
    manager->TriggerRefresh();
    QVERIFY(manager->IsInflight());
    // The double has the request and holds its answer.
    QTRY_COMPARE_WITH_TIMEOUT(received().size(), before + 1, 20000);

    // With the account emptied, the refresh near the end has no tokens to send. The log is emptied
    // as well, so that the comparison below sees only what Clear writes.
    m_params = {};
    m_log->clear();
    manager->Clear();
    QVERIFY(!manager->IsInflight());
    QVERIFY(!manager->IsRetryPending());
    QCOMPARE(lines(), QStringList{"I [AccountData] cleared inflight"});

    // Clear resets the state within the call, but the abort is delivered through the event loop,
    // so its finish has to be waited for.
    QVERIFY(recorder.waitFinished(2));
    QCOMPARE(recorder.events().last(), QStringLiteral("finished %1 Operation canceled false")
                                           .arg(int(QNetworkReply::OperationCanceledError)));
    QCOMPARE(recorder.lastToken(), QString());
    // The delivered abort is a failure like any other: it arms the retry, which then finds no
    // account and stops at the skip line.
    QVERIFY(manager->IsRetryPending());
    // Does by hand what the retry would do ten minutes later. The started count stays at 2 and the
    // double gets no further request.
    manager->TriggerRefresh();
    QCOMPARE(lines().last(), kSkipLine);
    QCOMPARE(recorder.startedCount(), 2);
    QCOMPARE(received().size(), before + 1);
}

void TestAccountData::clearRightAfterSending()
{
    auto manager = makeManager();
    AccountDataRecorder recorder(*manager);
    manager->StartPolling();
    // Before the network thread may even have started it: the abort can miss it, and its
    // answer must still count as dropped.
    manager->Clear();
    QVERIFY(!manager->IsInflight());
    QVERIFY(recorder.waitFinished(1));
    // Whether or not the abort reached the request in time, the result must be the same: one
    // cancelled finish and no token.
    QCOMPARE(recorder.events(), (QStringList{"started", QStringLiteral("finished %1 Operation canceled false")
                                                            .arg(int(QNetworkReply::OperationCanceledError))}));
    QCOMPARE(recorder.lastToken(), QString());
}

// The late finish of a cleared request must not be taken for the finish of the request sent after
// it.
void TestAccountData::droppedReplyLeavesNextRequestAlone()
{
    QVERIFY(m_peer.script({{"path", kPath}, {"delay_ms", 6000}}));
    const int before = received().size();
    auto manager = makeManager();
    AccountDataRecorder recorder(*manager);
    manager->StartPolling();
    // The double must have taken the first request before Clear is called; otherwise the delay
    // script could fall to the second request.
    QTRY_COMPARE_WITH_TIMEOUT(received().size(), before + 1, 20000);
    manager->Clear();
    // Clear frees the in-flight state but leaves polling on, so this refresh sends at once and its
    // token is accepted later.
    manager->TriggerRefresh();
    QVERIFY(manager->IsInflight());

    // The abort of the first request comes back while the second is on its way.
    QVERIFY(recorder.waitFinished(1));
    QCOMPARE(recorder.lastCode(), int(QNetworkReply::OperationCanceledError));
    // The flag now belongs to the second request. Had the abort reset it, the refresh below would
    // send a third, and the started count would be 3.
    QVERIFY(manager->IsInflight());
    manager->TriggerRefresh();
    QCOMPARE(recorder.startedCount(), 2);

    QVERIFY(recorder.waitFinished(2));
    QVERIFY(recorder.events().last().startsWith("token"));
    QVERIFY(!manager->IsInflight());
    QVERIFY(!manager->IsRetryPending());
    QCOMPARE(received().size(), before + 2);
}

// Without an origin an attempt gives no signal, sends nothing and arms no retry. The notice
// appears once for two attempts, while the skip line for empty tokens is repeated.
void TestAccountData::notConfiguredLogsOnce()
{
    pointSettings(false);
    const int before = received().size();
    auto manager = makeManager();
    AccountDataRecorder recorder(*manager);
    manager->StartPolling();
    manager->TriggerRefresh();
    // The origin is put back before the first check, because a failed QCOMPARE leaves the function
    // at once and later tests would then run without a login server.
    pointSettings(true);
    QCOMPARE(recorder.events(), QStringList());
    QVERIFY(!manager->IsRetryPending());
    QVERIFY(!manager->IsInflight());
    QCOMPARE(lines(), (QStringList{kStartLine, "I [AccountData] login server not configured (loginServerOrigin empty), "
                                               "no identity token is requested"}));
    QCOMPARE(received().size(), before);
}

// The guiless main creates a QCoreApplication, which gives the tests an event loop without a
// display. The moc file is included below because the Q_OBJECT class is defined in this source
// file.
QTEST_GUILESS_MAIN(TestAccountData)
#include "tst_accountdata.moc"
