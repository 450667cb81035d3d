// The change-log dialog against the launch server double over HTTPS: the request body and
// headers, the page each reply leads to, superseded replies, and the reachability check.
#include "SettingDialogKit.h"

#include "NetWork/LaunchDomainManager.h"
#include "Setting/NxSDKSetting.h"
#include "Setting/updatelogdialog.h"
#include "commontool/CommonSDKTools.h"
#include "nxcrypto/NxCryptoLaunchManager.h"

#include "LaunchServerDouble.h"
#include "MessageLog.h"
#include "RequestSourceTestKit.h"

#include "KiteIconTextButton.h"
#include "KiteLabel.h"
#include "KiteListWidget.h"
#include "KiteStackedWidget.h"
#include "KiteTextBrowser.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QtTest>

#include <memory>

using kite_components::KiteIconTextButton;
using kite_components::KiteLabel;
using kite_components::KiteListWidget;
using kite_components::KiteStackedWidget;
using kite_components::KiteTextBrowser;

// Drives the change-log dialog from outside: script() queues a reply for kPath on the launch
// server double, open() shows the dialog, and the case then waits on the recorded requests, the
// current page or the log. A reply is scripted before the dialog opens, because the request goes
// out without further action. Server, environment and domain manager are built once and shared by
// the cases, so request counts are compared with a size read at the start of the case. Log and
// dialog belong to a single case.
class TestUpdateLog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void bodyIsTheSixLines();
    void bodyWithAQuoteStaysOneObject();
    void requestCarriesTheHeaders();
    void replyLeadsToPage_data();
    void replyLeadsToPage();
    void contentShowsTheEntries();
    void unreachableServer();
    void retrySupersedesTheHeldReply();
    void offlineSendsNothing();
    void unknownReachabilitySends();

private:
    UpdateLogServices services(UpdateLogServices::ReachabilityProbe probe = {}) const;
    UpdateLogDialog *open(UpdateLogServices::ReachabilityProbe probe = {}, LaunchDomainManager *domains = nullptr);
    std::unique_ptr<LaunchDomainManager> onOwnPort() const;
    bool script(const QJsonObject &fields);
    int currentPage(UpdateLogDialog *dialog) const;

    // Members are destroyed in reverse order, so the manager goes before the server, and both
    // before the environment they were given.
    TestEnvironment m_env;
    LaunchServerDouble m_server;
    std::unique_ptr<LaunchDomainManager> m_domains;
    std::unique_ptr<MessageLog> m_log;
    // Becomes null by itself when the dialog is deleted, so cleanup() can test it before closing.
    QPointer<UpdateLogDialog> m_dialog;
};

namespace {

const QString kPath = QStringLiteral("/api/v2/launch/getLaunchChangelog");
// The waiting macros return as soon as their condition holds, so this long limit costs time only
// when a check fails.
constexpr int kWaitMs = 30000;
// Indexes into the dialog's page stack, compared with what currentPage() returns; they must follow
// the order of the pages there.
enum Page { Loading = 0, State = 1, Content = 2 };

// Newest first: entries(3) gives 1.2.8 of 2026-09-15, 1.2.7 of 2026-08-15 and 1.2.6 of 2026-07-15,
// described as Change 1 to Change 3. The pattern gives real months for up to nine entries; a tenth
// would get month 00 and version 1.2.-1.
QJsonArray entries(int count)
{
    QJsonArray array;
    for (int i = 0; i < count; ++i) {
        array.append(QJsonObject{{"launchVersion", QStringLiteral("1.2.%1").arg(8 - i)},
                                 {"publishTime", QStringLiteral("2026-0%1-15").arg(9 - i)},
                                 {"versionDesc", QStringLiteral("Change %1: faster start.").arg(i + 1)}});
    }
    return array;
}

// The record keeps its headers as [name, value] pairs. HTTP header names ignore case, so the
// comparison does too.
bool hasHeader(const QJsonObject &record, const QString &name)
{
    for (const QJsonValue &pair : record.value("headers").toArray()) {
        if (pair.toArray().at(0).toString().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The first matching pair wins. An absent header and an empty value both give an empty string, so
// presence is asked with hasHeader().
QString headerValue(const QJsonObject &record, const QString &name)
{
    for (const QJsonValue &pair : record.value("headers").toArray()) {
        if (pair.toArray().at(0).toString().compare(name, Qt::CaseInsensitive) == 0)
            return pair.toArray().at(1).toString();
    }
    return QString();
}

} // namespace

void TestUpdateLog::initTestCase()
{
    SettingDialogKit::prepareProcess();
    // When a check fails in initTestCase(), Qt Test runs none of the test functions, so no case
    // meets a server that did not start.
    QVERIFY2(m_server.startSealed(m_env), qPrintable(m_server.errorText()));
    // A fixed id, so that requestCarriesTheHeaders() can compare "sdk-udid" with an exact value.
    CommonSDKTools::initUdid(QStringLiteral("udid-updatelog-test"));
    // Made after the server has started, since it takes the server's address. onOwnPort() and
    // unreachableServer() name other state files, so the managers share nothing through a file.
    m_domains = std::make_unique<LaunchDomainManager>(m_server.primaryUrl(), QString(), m_env.path("domain_state.json"),
                                                      [] { return QDateTime::currentMSecsSinceEpoch(); });
}

void TestUpdateLog::init()
{
    // bodyWithAQuoteStaysOneObject() leaves its odd locale set on the singleton; setting the
    // language before each case keeps it out of the next ones.
    NxSDKSetting::instance()->setLanguage(QStringLiteral("en_US"));
    m_log = std::make_unique<MessageLog>();
}

void TestUpdateLog::cleanup()
{
    // A failed check returns from the case early, with its dialog still open; cleanup() runs in
    // that case too.
    if (m_dialog)
        m_dialog->close();
    // Closing a delete-on-close widget only posts its deletion. Sending those events here deletes
    // the dialog before the log goes and before the next case starts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_log.reset();
}

UpdateLogServices TestUpdateLog::services(UpdateLogServices::ReachabilityProbe probe) const
{
    return {m_domains.get(), &NxCryptoLaunchManager::instance(), std::move(probe)};
}

UpdateLogDialog *TestUpdateLog::open(UpdateLogServices::ReachabilityProbe probe, LaunchDomainManager *domains)
{
    UpdateLogServices used = services(std::move(probe));
    // Replaces only the domain manager; the crypto service and the probe stay as services() set
    // them.
    if (domains)
        used.domains = domains;
    // Without a parent nothing else deletes the dialog: closing it does, through the attribute set
    // next.
    m_dialog = new UpdateLogDialog(nullptr, used);
    m_dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_dialog->show();
    return m_dialog;
}

// The double's second port, which no other request of this program uses: scripts that a row
// leaves unused there reach no later row.
std::unique_ptr<LaunchDomainManager> TestUpdateLog::onOwnPort() const
{
    return std::make_unique<LaunchDomainManager>(m_server.backupUrl(), QString(), m_env.path("own_port_state.json"),
                                                 [] { return QDateTime::currentMSecsSinceEpoch(); });
}

bool TestUpdateLog::script(const QJsonObject &fields)
{
    // Works on a copy, so the caller's object stays as it was; a "path" already in it would be
    // overwritten.
    QJsonObject scripted = fields;
    scripted.insert("path", kPath);
    return m_server.script(scripted);
}

int TestUpdateLog::currentPage(UpdateLogDialog *dialog) const
{
    auto *stack = dialog->findChild<KiteStackedWidget *>(QStringLiteral("UpdateLogDialog_stackedWidget"));
    // -1 equals no Page value. A missing stack therefore ends a wait for leaving Loading at once
    // and then fails the comparison with the expected page.
    return stack ? stack->currentIndex() : -1;
}

void TestUpdateLog::bodyIsTheSixLines()
{
    const int before = m_server.received(kPath).size();
    QVERIFY(script({{"payload", QJsonObject{{"en_US", entries(1)}}}}));
    UpdateLogDialog *dialog = open();
    QTRY_COMPARE_WITH_TIMEOUT(m_server.received(kPath).size(), before + 1, kWaitMs);
    // Compares the text itself, not parsed JSON, so the key order, the four blanks of indentation
    // and the missing blank after each colon all count.
    const QString expected = QStringLiteral("{\n    \"appId\":\"veld\",\n    \"clientIp\":\"%1\",\n"
                                            "    \"launchPlatform\":\"official\",\n    \"locale\":\"en_US\"\n}")
                                 .arg(CommonSDKTools::userip());
    QCOMPARE(m_server.received(kPath).last().toObject().value("plain").toString(), expected);
    // Lets the scripted reply arrive before cleanup() closes the dialog.
    QTRY_COMPARE_WITH_TIMEOUT(currentPage(dialog), int(Content), kWaitMs);
}

void TestUpdateLog::bodyWithAQuoteStaysOneObject()
{
    // The value holds a quote, a backslash and a line feed, each of which would break a JSON
    // string if it were inserted unescaped.
    const QString locale = QStringLiteral("en\"US\\\n");
    // Checks the body builder by itself first; the rest of the case sends the same locale through
    // a real request.
    QCOMPARE(QJsonDocument::fromJson(UpdateLogDialog::requestBody("1.2.3.4", locale)).object(),
             (QJsonObject{{"appId", "veld"}, {"clientIp", "1.2.3.4"}, {"launchPlatform", "official"}, {"locale", locale}}));
    NxSDKSetting::instance()->setLanguage(locale);
    const int before = m_server.received(kPath).size();
    QVERIFY(script({{"code", 3}}));
    open();
    QTRY_COMPARE_WITH_TIMEOUT(m_server.received(kPath).size(), before + 1, kWaitMs);
    const QJsonDocument sent = QJsonDocument::fromJson(m_server.received(kPath).last().toObject().value("plain").toString().toUtf8());
    QVERIFY(sent.isObject());
    QCOMPARE(sent.object().value("locale").toString(), locale);
    // Four members mean that the text of the locale added no key of its own.
    QCOMPARE(sent.object().size(), 4);
}

void TestUpdateLog::requestCarriesTheHeaders()
{
    const int before = m_server.received(kPath).size();
    QVERIFY(script({{"code", 3}}));
    open();
    QTRY_COMPARE_WITH_TIMEOUT(m_server.received(kPath).size(), before + 1, kWaitMs);
    const QJsonObject record = m_server.received(kPath).last().toObject();
    // Checked before the headers, so that a record with an error fails with its own text and not
    // with a missing header.
    QVERIFY2(!record.contains("error"), qPrintable(record.value("error").toString()));
    QCOMPARE(headerValue(record, "sdk-udid"), QStringLiteral("udid-updatelog-test"));
    // This loop asks only for presence; the values compared are those of the device id, the
    // service and the content type.
    for (const char *name : {"sdk-launch-id", "sdk-launch-lang", "Tov-IdentityToken", "Tov-Client-Pub", "Tov-Sign",
                             "Tov-Timestamp", "Tov-Nonce", "Tov-Service"})
        QVERIFY2(hasHeader(record, name), name);
    QCOMPARE(headerValue(record, "Tov-Service"), QStringLiteral("launch-server"));
    QCOMPARE(headerValue(record, "Content-Type"), QStringLiteral("application/json"));
}

void TestUpdateLog::replyLeadsToPage_data()
{
    QTest::addColumn<QJsonObject>("fields");
    QTest::addColumn<int>("page");
    // Index into the icon table of replyLeadsToPage(). It is read only for rows that end on the
    // State page, so content rows carry -1; the retry column is likewise checked only there.
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("retry");
    const QJsonObject three{{"en_US", entries(3)}};
    QTest::newRow("three entries") << QJsonObject{{"payload", three}} << int(Content) << -1 << false;
    QTest::newRow("under data") << QJsonObject{{"payload", three}, {"tov", "data"}} << int(Content) << -1 << false;
    // Qt sends a request again by itself when a kept-alive connection closes under it: every
    // try is dropped, on the port only this row asks (see onOwnPort).
    QTest::newRow("dropped connection") << QJsonObject{{"drop", true}, {"times", 10}, {"port", "own"}} << int(State)
                                        << 0 << true;
    // Neither this body nor the one of the 404 row is JSON, yet the rows expect states 1 and 3 and
    // not the invalid-response state 2: the HTTP status has to decide before the body does.
    QTest::newRow("503") << QJsonObject{{"status", 503}, {"body", "busy"}} << int(State) << 1 << true;
    QTest::newRow("404") << QJsonObject{{"status", 404}, {"body", "none"}} << int(State) << 3 << true;
    // Valid JSON, but an array where an object is expected.
    QTest::newRow("array body") << QJsonObject{{"body", "[]"}} << int(State) << 2 << true;
    // The entries are good and the code reads as zero, but it is a string: the type alone turns
    // the reply into an invalid one.
    QTest::newRow("code as text") << QJsonObject{{"payload", three}, {"code", "0"}} << int(State) << 2 << true;
    // A code other than 0 outweighs the good entries beside it.
    QTest::newRow("code 7") << QJsonObject{{"payload", three}, {"code", 7}} << int(State) << 3 << true;
    // Code 0 without a payload counts as having no change log, which offers no retry, and not as
    // an invalid reply.
    QTest::newRow("neither ret nor data") << QJsonObject{{"field", "none"}, {"code", 0}} << int(State) << 4 << false;
    // This row and the next carry entries that would show as content if the reply were accepted.
    QTest::newRow("flipped byte") << QJsonObject{{"payload", three}, {"tov", "flip"}} << int(State) << 2 << true;
    QTest::newRow("other nonce") << QJsonObject{{"payload", three}, {"tov", "other-nonce"}} << int(State) << 2 << true;
    // Entries exist, but none under the requested "en_US", which makes the reply invalid. The next
    // row has the key with an empty array, which means no change log and hides the retry button.
    QTest::newRow("only zh_CN") << QJsonObject{{"payload", QJsonObject{{"zh_CN", entries(2)}}}} << int(State) << 2 << true;
    QTest::newRow("empty array") << QJsonObject{{"payload", QJsonObject{{"en_US", QJsonArray{}}}}} << int(State) << 4 << false;
    QJsonArray bad = entries(2);
    // The publish time is a number instead of a string. One bad entry refuses the whole reply; the
    // two good ones before it are not shown.
    bad.append(QJsonObject{{"launchVersion", "1.2.5"}, {"publishTime", 20260101}, {"versionDesc", "x"}});
    QTest::newRow("bad third entry") << QJsonObject{{"payload", QJsonObject{{"en_US", bad}}}} << int(State) << 2 << true;
}

void TestUpdateLog::replyLeadsToPage()
{
    QFETCH(QJsonObject, fields);
    QFETCH(int, page);
    QFETCH(int, state);
    QFETCH(bool, retry);
    std::unique_ptr<LaunchDomainManager> ownPort;
    // Script and manager must move to the second port together; otherwise the script would wait on
    // one port while the request went to the other.
    if (fields.value("port") == QLatin1String("own")) {
        fields.insert("port", m_server.backupPort());
        ownPort = onOwnPort();
    }
    QVERIFY(script(fields));
    UpdateLogDialog *dialog = ownPort ? open({}, ownPort.get()) : open();
    // The test has not yet waited for anything since the dialog opened, so the reply must not have
    // changed the page.
    QCOMPARE(currentPage(dialog), int(Loading));
    // Waits only for leaving Loading, so a wrong page fails at once with both values instead of
    // running into the time limit.
    QTRY_VERIFY_WITH_TIMEOUT(currentPage(dialog) != int(Loading), kWaitMs);
    QCOMPARE(currentPage(dialog), page);
    if (page == State) {
        // The order is that of the "state" column: state 1 expects LoadingServerBusy, state 4
        // LoadingNoUpdateLog.
        static const char *icons[] = {"LoadingNetworkError", "LoadingServerBusy", "LoadingInvalidResponse",
                                      "LoadingUnknownError", "LoadingNoUpdateLog"};
        auto *retryButton = dialog->findChild<KiteIconTextButton *>("UpdateLogDialog_retryButton");
        // isHidden() tells whether the button itself was hidden, whatever the visibility of its
        // parents.
        QCOMPARE(!retryButton->isHidden(), retry);
        QList<KiteLabel *> labels = dialog->findChildren<KiteLabel *>();
        QString icon;
        // The icon's label is recognised by its "stateIcon" property. If no label has it, the
        // string stays empty and the comparison fails.
        for (const KiteLabel *label : labels) {
            if (label->property("stateIcon").isValid())
                icon = label->property("stateIcon").toString();
        }
        QCOMPARE(icon, QStringLiteral(":/images/svgs/%1.svg").arg(icons[state]));
    }
}

void TestUpdateLog::contentShowsTheEntries()
{
    QVERIFY(script({{"payload", QJsonObject{{"en_US", entries(3)}}}}));
    UpdateLogDialog *dialog = open();
    QTRY_COMPARE_WITH_TIMEOUT(currentPage(dialog), int(Content), kWaitMs);
    auto *list = dialog->findChild<KiteListWidget *>("UpdateLogDialog_versionList");
    QCOMPARE(list->count(), 3);
    QCOMPARE(list->currentRow(), 0);
    auto *versionStack = dialog->findChild<KiteStackedWidget *>(QStringLiteral("UpdateLogDialog_versionStack"));
    QVERIFY(versionStack);
    QCOMPARE(versionStack->count(), 3);
    // Searches below the current version page, not the whole dialog, so the text found belongs to
    // the selected version. Date and description are joined to be compared in one step.
    auto shown = [versionStack] {
        QWidget *page = versionStack->currentWidget();
        return page->findChild<KiteLabel *>("UpdateLogDialog_publishTime")->text() + QLatin1Char('|')
               + page->findChild<KiteTextBrowser *>("UpdateLogDialog_description")->toPlainText();
    };
    QCOMPARE(shown(), QStringLiteral("2026-09-15|Change 1: faster start."));
    // Row 2 is the third entry: month 9 - 2 = 7, and "Change 3".
    list->setCurrentRow(2);
    QCOMPARE(shown(), QStringLiteral("2026-07-15|Change 3: faster start."));
}

void TestUpdateLog::unreachableServer()
{
    // Both addresses are closed local ports, so trying the second after the first cannot succeed
    // either.
    LaunchDomainManager nowhere(QStringLiteral("https://127.0.0.1:%1").arg(RequestSourceTestKit::closedLocalPort()),
                                QStringLiteral("https://127.0.0.1:%1").arg(RequestSourceTestKit::closedLocalPort()),
                                m_env.path("nowhere_state.json"), [] { return QDateTime::currentMSecsSinceEpoch(); });
    // Built directly and not shown: loading has to start without show().
    m_dialog = new UpdateLogDialog(nullptr, {&nowhere, &NxCryptoLaunchManager::instance(), {}});
    UpdateLogDialog *dialog = m_dialog;
    QTRY_VERIFY_WITH_TIMEOUT(currentPage(dialog) != int(Loading), kWaitMs);
    QCOMPARE(currentPage(dialog), int(State));
    QString icon;
    for (const KiteLabel *label : dialog->findChildren<KiteLabel *>()) {
        if (label->property("stateIcon").isValid())
            icon = label->property("stateIcon").toString();
    }
    QCOMPARE(icon, QStringLiteral(":/images/svgs/LoadingNetworkError.svg"));
    QVERIFY(m_log->contains(QStringLiteral("[UpdateLogDialog]:Request failed:")));
    dialog->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestUpdateLog::retrySupersedesTheHeldReply()
{
    const int before = m_server.received(kPath).size();
    // The first reply is held for four seconds and the second comes at once, so the replies arrive
    // in reverse order. Their entry counts, 1 and 2, tell them apart.
    QVERIFY(script({{"payload", QJsonObject{{"en_US", entries(1)}}}, {"delay_ms", 4000}}));
    QVERIFY(script({{"payload", QJsonObject{{"en_US", entries(2)}}}}));
    UpdateLogDialog *dialog = open();
    // The first request must have reached the server before the retry, so that it is the one that
    // takes the delayed script.
    QTRY_COMPARE_WITH_TIMEOUT(m_server.received(kPath).size(), before + 1, kWaitMs);
    dialog->retryLoading();
    QTRY_COMPARE_WITH_TIMEOUT(currentPage(dialog), int(Content), kWaitMs);
    QCOMPARE(dialog->findChild<KiteListWidget *>("UpdateLogDialog_versionList")->count(), 2);
    // Waits until the held reply has really arrived; only then do the repeated checks below prove
    // that it changed nothing.
    QTRY_VERIFY_WITH_TIMEOUT(m_log->contains(QStringLiteral("[UpdateLogDialog] stale reply ignored, seq: 1 current: 2")),
                             kWaitMs);
    QCOMPARE(dialog->findChild<KiteListWidget *>("UpdateLogDialog_versionList")->count(), 2);
    QCOMPARE(currentPage(dialog), int(Content));
    QCOMPARE(m_server.received(kPath).size(), before + 2);
}

void TestUpdateLog::offlineSendsNothing()
{
    const int before = m_server.received(kPath).size();
    // The probe answers in place of the system, so the result does not depend on the machine's
    // network.
    UpdateLogDialog *dialog = open([] { return QNetworkInformation::Reachability::Disconnected; });
    // Compared without waiting: the offline page has to be there as soon as open() returns.
    QCOMPARE(currentPage(dialog), int(State));
    QVERIFY(!dialog->findChild<KiteIconTextButton *>("UpdateLogDialog_retryButton")->isHidden());
    QVERIFY(m_log->contains(QStringLiteral("Network appears offline")));
    // Gives a request sent by mistake time to reach the server before the count is compared.
    QTest::qWait(200);
    QCOMPARE(m_server.received(kPath).size(), before);
}

void TestUpdateLog::unknownReachabilitySends()
{
    const int before = m_server.received(kPath).size();
    QVERIFY(script({{"payload", QJsonObject{{"en_US", entries(1)}}}}));
    // Unknown must not be treated as offline: exactly one request goes out and its reply is shown.
    UpdateLogDialog *dialog = open([] { return QNetworkInformation::Reachability::Unknown; });
    QTRY_COMPARE_WITH_TIMEOUT(currentPage(dialog), int(Content), kWaitMs);
    QCOMPARE(m_server.received(kPath).size(), before + 1);
}

QTEST_MAIN(TestUpdateLog)
#include "tst_updatelog.moc"
