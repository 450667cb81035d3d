/*
 * Drives the service's key-action check with force login off and asserts what it leaves behind:
 * callback counts, exact log lines, reported events, trace ids and the coordinator child object. A
 * fresh service, log and sink are built around a shared store for each test run, and the account
 * in the reports is read through a globally installed state source that refers to that service.
 * Because of this, the source is uninstalled before the service is destroyed. The checks read
 * results straight after the call returns, so they rely on the whole flow running synchronously.
 */
#include "Login/kp_login_flow_coordinator.h"
#include "Login/loginservice.h"
#include "Login/loginservicestatesource.h"
#include "LoginStateSource.h"
#include "Report/LoginEventReports.h"

#include "log/NxSdkTraceLogManager.h"

#include "LoginFixture.h"
#include "MessageLog.h"
#include "RecordingEventSink.h"
#include "RecordingLoginStore.h"

#include <QPointer>
#include <QWidget>
#include <QtTest>

#include <memory>
#include <string>
#include <vector>

using namespace login_fixture;

namespace {

// Three distinct ids show where a trace id came from: the one preset for the server module, the
// one passed by the caller, or the one left on the flow module before the call.
const QString kServerTraceId = QStringLiteral("00112233445566778899aabbccddeeff");
const QString kGivenTraceId = QStringLiteral("a1b2c3d4e5f60718293a4b5c6d7e8f90");
const QString kEarlierTraceId = QStringLiteral("ffffffffffffffffffffffffffffffff");

// Reads the current session id by letting the report helper fill an empty hash. Reading does not
// start a new session: emptyContinue calls this twice and expects the same value.
QString sessionId()
{
    QHash<QString, QVariant> params;
    appendLoginEventParams(params);
    return params.value("login_sessionid").toString();
}

QString serverPrefix(const char *step, const QString &traceId)
{
    return QStringLiteral("[LoginServer|%1] traceId=%2").arg(QLatin1String(step), traceId);
}

// Unlike serverPrefix, this leaves out the traceId part when the id is empty, so a flow line
// without a trace id ends its prefix at the bracket.
QString flowPrefix(const char *step, const QString &traceId)
{
    const QString head = QStringLiteral("[LoginFlowCoordinator|%1]").arg(QLatin1String(step));
    return traceId.isEmpty() ? head : head + QStringLiteral(" traceId=") + traceId;
}

// Order matters: gate_data derives each row's options from the position here, and
// oneCoordinatorAcrossCalls uses the first three entries.
const QStringList kActions{"locate_game_install_panel", "locate_game", "locate_game_setting_panel", "repair_game",
                           "strat_game",  "get_download",  "continue_download", "update_download",
                           "switch_account", "top_login"};

} // namespace

// The key-action gate and its login flow: every action with a continue callback goes on at once.
class TestLoginGate : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void gate_data();
    void gate();
    void emptyContinue();
    void oneCoordinatorAcrossCalls();
    void continueCallsTheGateAgain();

private:
    QStringList gateLines() const;
    // Looks only at direct children of the service, so the count shows how many coordinators the
    // service itself owns as a QObject parent.
    QList<LoginFlowCoordinator *> coordinators() const
    {
        return m_service->findChildren<LoginFlowCoordinator *>(QString(), Qt::FindDirectChildrenOnly);
    }

    std::unique_ptr<MessageLog> m_log;
    std::unique_ptr<RecordingEventSink> m_sink;
    // Declared before m_service, so it is destroyed after it. It is a plain member that lives
    // across test runs, and init sets its record again each time.
    RecordingLoginStore m_store;
    std::unique_ptr<NxSDKLoginService> m_service;
};

void TestLoginGate::init()
{
    m_store.setRecord(account());
    m_service = std::make_unique<NxSDKLoginService>(collaborators(m_store, QStringLiteral("engine-gate")));
    // The reports read the account through the launcher's login seam.
    LoginStateSource::install(std::make_shared<LoginServiceStateSource>(*m_service));
    // Both modules get a known id before each run, so a test can tell an untouched id from one
    // that the gate overwrote.
    NxSdkTraceLogManager::instance()->setModuleTraceId(TraceLogEnum::LogModule::LoginServer, kServerTraceId);
    NxSdkTraceLogManager::instance()->setModuleTraceId(TraceLogEnum::LogModule::LoginFlowCoordinator,
                                                       kEarlierTraceId);
    m_log = std::make_unique<MessageLog>();
    m_sink = std::make_unique<RecordingEventSink>();
}

void TestLoginGate::cleanup()
{
    // Runs after every test and every data row, so each path exercised here is also checked for
    // the channel and nxi tokens leaking into the log.
    for (const char *secret : {kChannelToken, kNxiToken})
        QVERIFY2(!m_log->contains(secret), qPrintable(QStringLiteral("a log line shows %1").arg(QLatin1String(secret))));
    m_sink.reset();
    m_log.reset();
    // The installed source was built on a reference to the service, so it has to go first. The
    // later reset does nothing if a test has already released the service.
    LoginStateSource::install(nullptr);
    m_service.reset();
}

QStringList TestLoginGate::gateLines() const
{
    QStringList lines;
    for (const QString &entry : m_log->lines()) {
        // Skips the level letter and the space after it: "I [Test] continued" is matched as
        // "[Test] continued". The full entry is kept, so the level is compared too.
        const QString text = entry.mid(2);
        if (text.startsWith("[LoginService]") || text.startsWith("[LoginFlowCoordinator]")
            || text.startsWith("[Test]"))
            lines.append(entry);
    }
    return lines;
}

void TestLoginGate::gate_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("traceId");
    QTest::addColumn<bool>("withParent");
    QTest::addColumn<bool>("withCancel");
    // Options vary with the index. Index 0 has no trace id, a parent and a cancel callback; index
    // 1 has the given id, no parent and no cancel; index 3 has the given id and a parent, but no
    // cancel.
    for (int i = 0; i < kActions.size(); ++i) {
        QTest::newRow(qPrintable(kActions.at(i)))
            << kActions.at(i) << (i % 2 ? kGivenTraceId : QString()) << (i % 3 == 0) << (i % 2 == 0);
    }
    // An empty action name is not rejected: the gate still continues and reports an empty
    // sub_category.
    QTest::newRow("no action name") << QString() << QString() << false << true;
}

void TestLoginGate::gate()
{
    QFETCH(QString, action);
    QFETCH(QString, traceId);
    QFETCH(bool, withParent);
    QFETCH(bool, withCancel);

    QWidget widget;
    int continued = 0;
    int cancelled = 0;
    // Stays an empty std::function when the row has no cancel callback, which the gate must
    // accept.
    std::function<void()> onCancel;
    if (withCancel)
        onCancel = [&] { ++cancelled; };
    const QString before = sessionId();
    m_log->clear();
    m_sink->clear();

    m_service->keyActionLoginCheck(withParent ? &widget : nullptr, action,
                                   [&] {
                                       // The marker goes into the same log as the gate's own
                                       // lines, so the comparison also fixes when the callback
                                       // runs: after the success line.
                                       ++continued;
                                       qInfo().noquote() << "[Test] continued";
                                   },
                                   onCancel, traceId);

    QCOMPARE(continued, 1);
    QCOMPARE(cancelled, 0);
    // With an empty argument the service lines fall back to the server module's id, while the
    // coordinator lines use the argument as it is and show no id.
    const QString gateId = traceId.isEmpty() ? kServerTraceId : traceId;
    const QStringList expected{
        logLine("I", {"[LoginService]", serverPrefix("LoginCheck", gateId),
                   "keyActionLoginCheck start, next step params check, env: ", "official_global_release",
                   " is ForceLogin: ", "false"}),
        logLine("I", {"[LoginService]", serverPrefix("LoginCheck_RunFlowCoordinator", gateId),
                   "params check success, next step run flow coordinator"}),
        logLine("I", {"[LoginFlowCoordinator]", flowPrefix("Start", traceId),
                   "LoginFlowCoordinator start, parent widget is null: ", withParent ? "false" : "true",
                   ", current flow state: ", "0"}),
        logLine("I", {"[LoginFlowCoordinator]", flowPrefix("Success", traceId), " skip force login, login flow success"}),
        logLine("I", {"[LoginFlowCoordinator]", flowPrefix("FinalizeOnce", traceId),
                   " start finalize once, state is finalized : ", "false", ", state: ", "1", ", success: ", "true",
                   ", final code: ", "0", ", final message: ", "skip force login", ", ext: ", "QMap()"}),
        logLine("I", {"[LoginService]", serverPrefix("LoginCheck_Success", gateId), "keyActionLoginCheck success"}),
        "I [Test] continued"};
    QCOMPARE(gateLines(), expected);

    const QList<RecordingEventSink::Event> events = m_sink->events();
    QCOMPARE(events.size(), 1);
    const QHash<QString, QVariant> params = events.first().params;
    QCOMPARE(events.first().name, QStringLiteral("sdk_login"));
    QCOMPARE(params.value("category").toString(), QStringLiteral("key_action"));
    QCOMPARE(params.value("sub_category").toString(), action);
    QCOMPARE(params.value("passport_id").toLongLong(), account().passportId);
    QCOMPARE(params.value("union_id").toString(), account().unionid);
    QCOMPARE(params.value("channel_name").toString(), account().channelName);
    QCOMPARE(params.value("channel_uid").toString(), account().channelUid);
    QCOMPARE(params.value("login_platform").toString(), QStringLiteral("vg"));
    const QString session = params.value("login_sessionid").toString();
    QVERIFY(!session.isEmpty());
    // Each pass through the gate starts a new login session, and the event carries the same id
    // that later reports will read.
    QVERIFY(session != before);
    QCOMPARE(sessionId(), session);

    // The passed id replaces the earlier one even when it is empty, so a run without a trace id
    // does not inherit kEarlierTraceId.
    QCOMPARE(NxSdkTraceLogManager::instance()->getTraceId(TraceLogEnum::LogModule::LoginFlowCoordinator), traceId);
    QCOMPARE(NxSdkTraceLogManager::instance()->getCurrentTraceId(), traceId);
    QCOMPARE(coordinators().size(), 1);
}

void TestLoginGate::emptyContinue()
{
    int cancelled = 0;
    const QString before = sessionId();
    m_log->clear();
    m_sink->clear();
    // A null continue callback stops the gate at its parameter check. No coordinator is created,
    // no event is sent, the session and flow trace id stay as they were, and the cancel callback
    // is not called.
    m_service->keyActionLoginCheck(nullptr, QStringLiteral("repair_game"), nullptr, [&] { ++cancelled; },
                                   kGivenTraceId);
    QCOMPARE(cancelled, 0);
    QCOMPARE(gateLines(),
             (QStringList{logLine("I", {"[LoginService]", serverPrefix("LoginCheck", kGivenTraceId),
                                     "keyActionLoginCheck start, next step params check, env: ",
                                     "official_global_release", " is ForceLogin: ", "false"}),
                          logLine("C", {"[LoginService]",
                                     serverPrefix("LoginCheck_Fail_ContinueFunctionNull", kGivenTraceId),
                                     "keyActionLoginCheck fail, continue function is null"})}));
    QCOMPARE(m_sink->events().size(), 0);
    QVERIFY(coordinators().isEmpty());
    QCOMPARE(sessionId(), before);
    QCOMPARE(NxSdkTraceLogManager::instance()->getTraceId(TraceLogEnum::LogModule::LoginFlowCoordinator),
             kEarlierTraceId);
}

void TestLoginGate::oneCoordinatorAcrossCalls()
{
    // A QPointer turns null when its object is deleted, so it can both compare identity across
    // calls and prove the deletion at the end.
    QPointer<LoginFlowCoordinator> first;
    int continued = 0;
    m_log->clear();
    for (int i = 0; i < 3; ++i) {
        m_service->keyActionLoginCheck(nullptr, kActions.at(i), [&] { ++continued; }, nullptr, QString());
        QCOMPARE(coordinators().size(), 1);
        if (i == 0)
            first = coordinators().first();
        QCOMPARE(coordinators().first(), first.data());
    }
    QCOMPARE(continued, 3);
    QCOMPARE(m_sink->events().size(), 3);
    // The double spaces come from the text's own trailing space plus the one QDebug puts between
    // items. State 0 in all three lines shows that the reused coordinator starts each run from its
    // initial state.
    QCOMPARE(m_log->messagesWith("LoginFlowCoordinator start, parent widget is null:  true , current flow state:  0")
                 .size(),
             3);
    // The service's members release it before its children would be deleted.
    LoginStateSource::install(nullptr);
    m_service.reset();
    QVERIFY(first.isNull());
}

// A continue callback that passes a second action through the gate: the second run replaces
// the record of the first while the first run's handler is still running.
void TestLoginGate::continueCallsTheGateAgain()
{
    std::vector<std::string> ran;
    // The 80-character names are too long for the usual small-string buffers, so each captured
    // copy owns heap memory. If the nested run destroyed the outer handler, the read after it
    // would touch freed storage instead of passing by luck.
    auto outerData = std::make_shared<std::vector<std::string>>(64, std::string(48, 'o'));
    const std::string outerName(80, 'A');
    const std::string innerName(80, 'B');
    m_service->keyActionLoginCheck(
        nullptr, QStringLiteral("strat_game"),
        [this, &ran, outerData, outerName, innerName] {
            // This nested call finishes before the outer callback goes on, so the inner name is
            // pushed first.
            m_service->keyActionLoginCheck(
                nullptr, QStringLiteral("get_download"),
                [&ran, innerData = std::make_shared<std::string>(innerName)] { ran.push_back(*innerData); }, nullptr,
                QString());
            // Still this run's own captures.
            ran.push_back(outerName + std::to_string(outerData->size()) + outerData->back());
        },
        [] {}, kGivenTraceId);

    QCOMPARE(ran.size(), size_t(2));
    QCOMPARE(ran.at(0), innerName);
    // The outer entry is 80 letters A, then "64" for the vector size, then 48 letters o: 130
    // characters in all.
    QCOMPARE(ran.at(1), outerName + "64" + std::string(48, 'o'));
    QCOMPARE(m_sink->events().size(), 2);
    // Events come in the opposite order to the callbacks' entries, because the outer event is
    // recorded before its continue callback runs.
    QCOMPARE(m_sink->events().at(0).params.value("sub_category").toString(), QStringLiteral("strat_game"));
    QCOMPARE(m_sink->events().at(1).params.value("sub_category").toString(), QStringLiteral("get_download"));
    QCOMPARE(coordinators().size(), 1);
    QCOMPARE(m_log->messagesWith("keyActionLoginCheck success").size(), 2);
}

// The test creates a QWidget, which needs a QApplication; QTEST_MAIN provides one when the build
// uses the widgets module. The moc include below is needed because the Q_OBJECT class is defined
// in a source file.
QTEST_MAIN(TestLoginGate)
#include "tst_logingate.moc"
