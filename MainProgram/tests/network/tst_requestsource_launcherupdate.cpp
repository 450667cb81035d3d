// The launcher update check and the launcher translation check against the double's launch
// server, the translation file served by content_host.py through the recording download run.
#include "Game/View/gamemenu/windowrequestsourcenotices.h"
#include "NetWork/LaunchDomainManager.h"
#include "NetWork/NxSDKRequestSourceInfo.h"
#include "Setting/NxSDKSetting.h"
#include "veldmaklauncher.h"

#include "KiteStyleManager.h"
#include "ToastWidget.h"
#include "commontool/CommonSDKTools.h"
#include "dctool/AesManager.h"
#include "nxcrypto/NxCryptoLaunchManager.h"
#include "translation/TranslationManager.h"

#include "ContentHost.h"
#include "LaunchServerDouble.h"
#include "InfoFileLockHolder.h"
#include "LoopGapWatch.h"
#include "MessageLog.h"
#include "RecordingEventSink.h"
#include "RecordingFileDownloads.h"
#include "RequestSourceTestKit.h"
#include "RecordingViewFactory.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using kite_components::ToastWidget;

using namespace RequestSourceTestKit;

namespace {

const QString kUpdatePath = QStringLiteral("/api/v2/launch/checkUpdate");
const QString kTranslationPath = QStringLiteral("/api/v2/localization/getCurrentVersion");
// Handed to both checks and expected back unchanged in the signals they raise.
const QString kTraceId = QStringLiteral("fedcba9876543210fedcba9876543210");
// An upper limit in milliseconds; the waits end as soon as their condition holds.
constexpr int kWaitMs = 30000;

// Decrypts a Base64 ciphertext with the pair given, by the double's own AES-CBC; prints the
// plaintext's Base64.
const char kDecrypt[] = R"(
import base64, sys
sys.path.insert(0, sys.argv[1])
import tov_crypto
key, iv = tov_crypto.split_key_pair(sys.argv[2])
print(base64.b64encode(tov_crypto.aes_cbc_decrypt(key, iv, base64.b64decode(sys.argv[3]))).decode())
)";

// A complete answer to the update check, from which the tables change one member at a time. The
// change log is JSON text inside a string, and the tests expect its zh_CN entry, "fixes", as the
// details. The "extra" member is there to show that unknown members survive in the order.
QJsonObject updatePayload(const QString &version)
{
    return {{"launchVersion", version},
            {"forceUpdateLauncher", false},
            {"storeUpdate", true},
            {"launchDownloadUrl", "https://cdn.example.com/launcher.7z"},
            {"changeLog", R"({"zh_CN":"fixes","en_US":"other"})"},
            {"launchFileSize", 4096},
            {"extra", "kept for the updater"}};
}

// Adds the path to a copy of the fields, which is the form in which the server double takes a
// scripted answer.
QJsonObject script(const QString &path, const QJsonObject &fields)
{
    QJsonObject scripted = fields;
    scripted.insert("path", path);
    return scripted;
}

// The arguments of sigUpdateLauncher by name. The members stand in the signal's argument order,
// because updateOf() fills them by position; moving one here without changing updateOf() would mix
// up the values.
struct Update
{
    bool need = false;
    bool force = false;
    QString version;
    QString details;
    qint64 size = 0;
    QString traceId;
    QString order;
    bool store = false;
};

// Needs all eight arguments of one recorded signal, since QList::at() must not be given an index
// past the end.
Update updateOf(const QList<QVariant> &arguments)
{
    return {arguments.at(0).toBool(),     arguments.at(1).toBool(),      arguments.at(2).toString(),
            arguments.at(3).toString(),   arguments.at(4).toLongLong(),  arguments.at(5).toString(),
            arguments.at(6).toString(),   arguments.at(7).toBool()};
}

} // namespace

// Runs the two launcher checks of NxSDKRequestSourceInfo against a local server and compares what
// comes out: the signal, the reported events, the log and the toast. The servers, domain managers,
// settings and window live for the whole run, while the log, the download recorder, the client and
// its spy are made anew for each test row.
class TestRequestSourceLauncherUpdate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void body();
    void versionTable_data();
    void versionTable();
    void memberTable_data();
    void memberTable();
    void updateOrderDecrypts();
    void outcomeTable_data();
    void outcomeTable();
    void answerBehindAHeldStateWrite_data();
    void answerBehindAHeldStateWrite();
    void translationTable_data();
    void translationTable();
    void translationReplyFailures_data();
    void translationReplyFailures();

private:
    // The client works with the crypto and domains passed here, so both must live until the next
    // makeClient() call or cleanup().
    void makeClient(NxCrypto &crypto, LaunchDomainManager &domains);
    // Runs one update check; true when its reply was handled (the callback was reported).
    bool runUpdate(const QJsonObject &fields);
    bool waitForCallback();
    // The recorded events whose "category" parameter equals the one given, oldest first.
    QList<RecordingEventSink::Event> reports(const QString &category) const;

    TestEnvironment m_env;
    LaunchServerDouble m_server;
    ContentHost m_host;
    std::unique_ptr<LaunchDomainManager> m_domains;
    // Points at a closed local port, so that a check through it fails to connect.
    std::unique_ptr<LaunchDomainManager> m_refused;
    std::unique_ptr<VeldmakLauncher> m_window;
    std::unique_ptr<RecordingEventSink> m_sink;
    std::unique_ptr<NxSDKSetting> m_settings;
    std::unique_ptr<MessageLog> m_log;
    std::unique_ptr<RecordingFileDownloads> m_downloads;
    // Declared after the domains, settings and downloads it uses, so that it is destroyed before
    // them.
    std::unique_ptr<NxSDKRequestSourceInfo> m_client;
    std::unique_ptr<QSignalSpy> m_updates;
};

// The order matters: the server has to run before its address can go into a domain manager, and
// the program directory variable is set before the main window is built.
void TestRequestSourceLauncherUpdate::initTestCase()
{
    m_sink = std::make_unique<RecordingEventSink>();
    QVERIFY2(m_server.startSealed(m_env), qPrintable(m_server.errorText()));
    QVERIFY(QDir().mkpath(m_env.path("cdn")));
    QVERIFY2(m_host.start(m_env.path("cdn")), qPrintable(m_host.errorText()));
    CommonSDKTools::initUdid(QStringLiteral("udid-launcherupdate-test"));
    QVERIFY(TranslationManager::instance()->init(QStringLiteral("en_US"), QString()));
    kite_components::KiteStyleManager::Instance()->SetCurrentLang(QStringLiteral("en_US"));
    // The version that all answers are compared with; the rows of versionTable_data() are chosen
    // around it.
    QCoreApplication::setApplicationVersion(QStringLiteral("1.2.8.2345"));
    // There is no backup address here, unlike in answerBehindAHeldStateWrite().
    m_domains = std::make_unique<LaunchDomainManager>(m_server.primaryUrl(), QString(), m_env.path("domain_state.json"),
                                                      [] { return QDateTime::currentMSecsSinceEpoch(); });
    m_refused = std::make_unique<LaunchDomainManager>(QStringLiteral("https://127.0.0.1:%1").arg(closedLocalPort()),
                                                      QString(), m_env.path("refused_state.json"),
                                                      [] { return QDateTime::currentMSecsSinceEpoch(); });
    m_settings = std::make_unique<NxSDKSetting>(m_env.path("app.conf.dat"));
    // The toast finds its host by the main window's class.
    qputenv("VELDMARK_PROGRAM_DIR", QFile::encodeName(m_env.path(QStringLiteral("program"))));
    m_window = std::make_unique<VeldmakLauncher>(QStringLiteral("en_US"), nullptr,
                                                 std::make_shared<RecordingViewFactory>());
    m_window->show();
    // The toast is expected to show on this window, so it has to be on screen before the first
    // test.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

// The window goes while the event sink is still there, so that events from its closing still have
// a receiver.
void TestRequestSourceLauncherUpdate::cleanupTestCase()
{
    m_window.reset();
    m_sink.reset();
}

// Runs before each data row, too. The download recorder must exist before makeClient(), which
// takes the factory from it.
void TestRequestSourceLauncherUpdate::init()
{
    m_log = std::make_unique<MessageLog>();
    m_downloads = std::make_unique<RecordingFileDownloads>();
    makeClient(NxCryptoLaunchManager::instance(), *m_domains);
    ToastWidget::instance(m_window.get())->hideToast();
    // Cleared last, so that events from the set-up are not counted in the test.
    m_sink->clear();
}

// Takes things down in the reverse order of their use: the spy before the client it watches, and
// the client before the downloads it was given.
void TestRequestSourceLauncherUpdate::cleanup()
{
    m_updates.reset();
    m_client.reset();
    m_downloads.reset();
    m_log.reset();
    ToastWidget::instance()->hideToast();
}

void TestRequestSourceLauncherUpdate::makeClient(NxCrypto &crypto, LaunchDomainManager &domains)
{
    // The old client is destroyed before the new one is built, so two never run side by side on
    // the same settings and downloads.
    m_updates.reset();
    m_client.reset();
    NxSDKRequestSourceInfo::Collaborators collaborators;
    collaborators.downloads = m_downloads->factory();
    collaborators.settings = m_settings.get();
    m_client = std::make_unique<NxSDKRequestSourceInfo>(domains, crypto, collaborators);
    m_client->SetNotices(std::make_shared<WindowRequestSourceNotices>(m_window.get()));
    // A spy is tied to one sender, so each new client needs its own; a signal of the old client
    // can't reach it.
    m_updates = std::make_unique<QSignalSpy>(m_client.get(), &RequestSourceClient::sigUpdateLauncher);
}

// Goes through the whole record at each call, so a test sees the events that have come in up to
// that moment.
QList<RecordingEventSink::Event> TestRequestSourceLauncherUpdate::reports(const QString &category) const
{
    QList<RecordingEventSink::Event> found;
    for (const RecordingEventSink::Event &event : m_sink->events()) {
        if (event.params.value("category").toString() == category)
            found.append(event);
    }
    return found;
}

// The callback event marks the end of an update check whether it went well or not, which makes it
// usable for the failure rows, where no signal comes.
bool TestRequestSourceLauncherUpdate::waitForCallback()
{
    return QTest::qWaitFor([this] { return !reports("request_callback").isEmpty(); }, kWaitMs);
}

bool TestRequestSourceLauncherUpdate::runUpdate(const QJsonObject &fields)
{
    // With empty fields nothing is scripted. The "refused" and "envelope" rows use this, as their
    // request never reaches the server and a script left behind could answer a later test.
    if (!fields.isEmpty() && !m_server.script(script(kUpdatePath, fields)))
        return false;
    // Clearing comes before the check; a callback event left from an earlier run would end the
    // wait at once.
    m_sink->clear();
    m_updates->clear();
    m_client->checkLauncherUpdate(kTraceId);
    return waitForCallback();
}

// ---- The request ----

void TestRequestSourceLauncherUpdate::body()
{
    // The body is compared as text, so key order, the indent of four spaces and the missing space
    // after each colon are all part of what is checked. Only clientIp varies with the machine.
    const QString expected = QStringLiteral("{\n    \"appId\":\"veld\",\n    \"channelName\":\"nx\",\n"
                                            "    \"clientIp\":\"%1\",\n    \"launchPlatform\":\"official\",\n"
                                            "    \"platform\":\"pc\"\n}")
                                 .arg(CommonSDKTools::userip());
    QVERIFY(runUpdate({{"payload", updatePayload("1.2.8.2345")}}));
    // Code 1 ends the translation check with a known log line, which is the only sign here that
    // its reply was handled.
    QVERIFY(m_server.script(script(kTranslationPath, {{"code", 1}})));
    m_client->checkLauncherTranslation(kTraceId);
    QVERIFY(QTest::qWaitFor([this] { return m_log->contains("checkLauncherTranslation failed code != 0"); }, kWaitMs));
    for (const QString &path : {kUpdatePath, kTranslationPath}) {
        // The last entry is the one from this test, since earlier tests may have sent requests to
        // the same path.
        const QJsonObject entry = m_server.received(path).last().toObject();
        QVERIFY2(!entry.contains("error"), qPrintable(entry.value("error").toString()));
        QCOMPARE(entry.value("plain").toString(), expected);
        // Header names are case-insensitive in HTTP, so they are compared in lower case.
        QStringList names;
        for (const QJsonValue &header : entry.value("headers").toArray())
            names.append(header.toArray().at(0).toString().toLower());
        QVERIFY(names.contains("x-launch-version"));
        QVERIFY(names.contains("x-game-version"));
    }
    // Reported for the update check: the request and load step 30 on the way out.
    QCOMPARE(reports("request").size(), 1);
    // The translation check has run by now as well, so the count of one also shows that it added
    // no request event.
    QCOMPARE(reports("request").first().params.value("sub_category").toString(), QStringLiteral("launcher_update"));

    // Texts that would break a body put together carelessly: a quote would end the string early, a
    // backslash would start an escape, and "%4 %1" would be filled in by a later QString::arg()
    // call. Each must come back from the parser as it went in.
    for (const QString &ip : {QStringLiteral("1.2.3.4\""), QStringLiteral("a\\b"), QStringLiteral("%4 %1")}) {
        QJsonParseError error{};
        const QJsonObject parsed = QJsonDocument::fromJson(NxSDKRequestSourceInfo::launcherCheckBody(ip), &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(parsed.value("clientIp").toString(), ip);
        QCOMPARE(parsed.value("platform").toString(), QStringLiteral("pc"));
    }
}

// ---- The analysis ----

void TestRequestSourceLauncherUpdate::versionTable_data()
{
    QTest::addColumn<QJsonValue>("server");
    QTest::addColumn<bool>("need");
    QTest::addColumn<QString>("version");
    // The first four segments are equal, and the extra fifth one makes the server's version
    // higher.
    QTest::newRow("longer is higher") << QJsonValue("1.2.8.2345.1") << true << "1.2.8.2345.1";
    QTest::newRow("shorter is lower") << QJsonValue("1.2.8") << false << "1.2.8";
    // Compared as 1.2.9, which is above 1.2.8.2345 because 9 beats 8 in the third segment; the
    // signal still carries the full text with its suffix.
    QTest::newRow("suffix ignored") << QJsonValue("1.2.9-hotfix") << true << "1.2.9-hotfix";
    QTest::newRow("equal") << QJsonValue("1.2.8.2345") << false << "1.2.8.2345";
    // As text "10" would sort before "8"; as a number it is higher, so an update is due.
    QTest::newRow("numeric segments") << QJsonValue("1.2.10") << true << "1.2.10";
    // No version is no failure: the signal still comes, with need false and an empty version, and
    // a log line tells the reason.
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << false << "";
}

void TestRequestSourceLauncherUpdate::versionTable()
{
    QFETCH(QJsonValue, server);
    QFETCH(bool, need);
    QFETCH(QString, version);
    const QJsonObject payload = withMember(updatePayload(QString()), "launchVersion", server);
    QVERIFY(runUpdate({{"payload", payload}}));
    // One signal is expected in both cases; the need flag, not its absence, says that the launcher
    // is up to date.
    QCOMPARE(m_updates->size(), 1);
    const Update update = updateOf(m_updates->first());
    QCOMPARE(update.need, need);
    QCOMPARE(update.version, version);
    QCOMPARE(update.traceId, kTraceId);
    QCOMPARE(update.store, true);
    if (!need) {
        // The answer as it came, not sealed.
        QCOMPARE(QJsonDocument::fromJson(update.order.toUtf8()).object(), payload);
        QCOMPARE(update.details, QString());
        QCOMPARE(update.size, qint64(0));
    } else {
        QCOMPARE(update.details, QStringLiteral("fixes"));
        QCOMPARE(update.size, qint64(4096));
        // The settings object is shared by all rows, but each row that needs an update has its own
        // version, so a value left from an earlier row would not match.
        QCOMPARE(m_settings->latestLauncherVersion(), version);
    }
    if (server.isUndefined())
        QVERIFY(m_log->contains("curLaunchVersion or launchVersion is empty"));
    const QList<RecordingEventSink::Event> steps = reports("lifecycle");
    // Load step 35 has to be the last step reported, so a step added after it would fail here.
    QCOMPARE(steps.last().params.value("load_step").toInt(), 35);
    QCOMPARE(reports("request_callback").first().params.value("code").toInt(), 0);
}

// Each row replaces one member of updatePayload("1.3.0"). Apart from that member's own column, the
// expected values are those of the unchanged payload: store true, size 4096, details "fixes" and
// force false.
void TestRequestSourceLauncherUpdate::memberTable_data()
{
    QTest::addColumn<QString>("member");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<bool>("store");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("details");
    QTest::addColumn<bool>("force");

    // Only a real JSON boolean counts; the text "true" reads as false.
    QTest::newRow("storeUpdate as a string") << "storeUpdate" << QJsonValue("true") << false << qint64(4096)
                                             << "fixes" << false;
    QTest::newRow("size as digits") << "launchFileSize" << QJsonValue("1048576") << true << qint64(1048576)
                                    << "fixes" << false;
    // Text without a number gives 0, in contrast to the -1 for the unusable numbers below.
    QTest::newRow("size not numeric") << "launchFileSize" << QJsonValue("big") << true << qint64(0) << "fixes"
                                      << false;
    // A number that is no byte count is no size: -1, which the space check refuses.
    QTest::newRow("size 1e30") << "launchFileSize" << QJsonValue(1e30) << true << qint64(-1) << "fixes" << false;
    QTest::newRow("size negative") << "launchFileSize" << QJsonValue(-4096) << true << qint64(-1) << "fixes" << false;
    // Must not be rounded or cut to 0, which would look like an unknown size.
    QTest::newRow("size fractional") << "launchFileSize" << QJsonValue(0.5) << true << qint64(-1) << "fixes" << false;
    // A change log that is not JSON leaves the details empty, but the update itself is still
    // signalled.
    QTest::newRow("plain change log") << "changeLog" << QJsonValue("just text") << true << qint64(4096) << ""
                                      << false;
    QTest::newRow("forced") << "forceUpdateLauncher" << QJsonValue(true) << true << qint64(4096) << "fixes" << true;
}

void TestRequestSourceLauncherUpdate::memberTable()
{
    QFETCH(QString, member);
    QFETCH(QJsonValue, value);
    QFETCH(bool, store);
    QFETCH(qint64, size);
    QFETCH(QString, details);
    QFETCH(bool, force);
    // 1.3.0 is above 1.2.8.2345 at the second segment, 3 against 2, so every row needs an update
    // whatever its member holds.
    QVERIFY(runUpdate({{"payload", withMember(updatePayload("1.3.0"), member, value)}}));
    QCOMPARE(m_updates->size(), 1);
    const Update update = updateOf(m_updates->first());
    QVERIFY(update.need);
    QCOMPARE(update.force, force);
    QCOMPARE(update.store, store);
    QCOMPARE(update.size, size);
    QCOMPARE(update.details, details);
    const QList<RecordingEventSink::Event> states = reports("update_progress");
    QCOMPARE(states.size(), 1);
    QCOMPARE(states.first().params.value("sub_category").toString(), QStringLiteral("check_state"));
    QCOMPARE(states.first().params.value("update_version").toString(), QStringLiteral("1.3.0"));
    // The event carries the force flag as the text "1" or "0", not as a boolean.
    QCOMPARE(states.first().params.value("type").toString(), force ? QStringLiteral("1") : QStringLiteral("0"));
    // The load step names the newer launcher now known.
    QCOMPARE(reports("lifecycle").last().params.value("update_version").toString(), QStringLiteral("1.3.0"));
}

// When an update is needed the order is the server's payload in sealed form. The test opens it
// with the Python peer, a separate implementation, so that a mistake made alike in sealing and
// opening can't hide.
void TestRequestSourceLauncherUpdate::updateOrderDecrypts()
{
    // Given as text and not as an object because the bytes are compared at the end. The "ü" takes
    // two bytes in UTF-8, and the size is a string, so any re-encoding or parsing on the way would
    // show.
    const QString payload = QStringLiteral(R"({"launchVersion":"2.0.0","extra":"ü ok","launchFileSize":"7"})");
    QVERIFY(runUpdate({{"payload", payload}}));
    QCOMPARE(m_updates->size(), 1);
    const Update update = updateOf(m_updates->first());
    QVERIFY(update.need);
    // The order must not appear in the log, not even sealed.
    QVERIFY(!m_log->contains(update.order));
    QProcess python;
    // With "-c" the arguments after the script start at sys.argv[1]: the folder of the peer
    // module, the key pair, then the order.
    python.start(TestEnvironment::python(), {"-c", QString::fromLatin1(kDecrypt), TestEnvironment::peersDir(),
                                             QString::fromStdString(AesManager::OPENAPI), update.order});
    QVERIFY(python.waitForFinished(30000));
    QCOMPARE(python.exitCode(), 0);
    // The script prints Base64 so that the console's encoding can't change the "ü"; trimmed()
    // takes off the line end that print adds.
    QCOMPARE(QByteArray::fromBase64(python.readAllStandardOutput().trimmed()), payload.toUtf8());
}

// ---- The outcomes ----

void TestRequestSourceLauncherUpdate::outcomeTable_data()
{
    // The "signal" and "step35" columns go together: step 35 is missing just in the rows where the
    // failure values are signalled.
    QTest::addColumn<QString>("how"); // "refused", "envelope" or "scripted"
    QTest::addColumn<QJsonObject>("fields");
    QTest::addColumn<int>("signal"); // 0 none, 1 the failure values, 2 an analysed answer
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("step35");
    QTest::addColumn<bool>("toast");

    const QJsonObject payload{{"payload", updatePayload("1.2.8.2345")}};
    // The only row with a toast: here no connection was made at all, while the other rows fail
    // later or succeed.
    QTest::newRow("refused port") << "refused" << QJsonObject() << 0 << 96 << true << true;
    QTest::newRow("body not JSON") << "scripted" << QJsonObject{{"body", "<html/>"}} << 0 << 97 << true << false;
    // The server's own code is passed on as it is, and the signal comes with the failure values so
    // that its receiver still gets an end to the check.
    QTest::newRow("code 3") << "scripted" << withMember(payload, "code", 3) << 1 << 3 << false << false;
    QTest::newRow("ret and data empty") << "scripted" << QJsonObject{{"body", R"({"code":0,"ret":"","data":""})"}}
                                        << 0 << 98 << true << false;
    // A reply that can't be decrypted and one signed over another nonce end alike, with code 95
    // and no signal.
    QTest::newRow("undecryptable") << "scripted" << withMember(payload, "tov", "flip") << 0 << 95 << true << false;
    QTest::newRow("signed over another nonce") << "scripted" << withMember(payload, "tov", "other-nonce") << 0 << 95
                                               << true << false;
    // "[1]" is valid JSON and arrives intact, so the code is 0, but there is no object to analyse
    // and therefore no signal.
    QTest::newRow("payload not an object") << "scripted" << QJsonObject{{"payload", "[1]"}} << 0 << 0 << true
                                           << false;
    // NoKeyCrypto makes sealing the request fail, so the check ends with 99 before anything is
    // sent.
    QTest::newRow("envelope failure") << "envelope" << QJsonObject() << 1 << 99 << false << false;
    // A reply without the signature header is still analysed, as is one that has its payload under
    // "data".
    QTest::newRow("no Tov-Sign") << "scripted" << withMember(payload, "tov", "unsigned") << 2 << 0 << true << false;
    QTest::newRow("payload under data") << "scripted" << withMember(payload, "tov", "data") << 2 << 0 << true << false;
}

void TestRequestSourceLauncherUpdate::outcomeTable()
{
    QFETCH(QString, how);
    QFETCH(QJsonObject, fields);
    QFETCH(int, signal);
    QFETCH(int, code);
    QFETCH(bool, step35);
    QFETCH(bool, toast);
    // Declared before the client that uses it is made; the client is exchanged again at the end of
    // the test, before this object goes out of scope.
    NoKeyCrypto noKey;
    if (how == QLatin1String("refused"))
        makeClient(NxCryptoLaunchManager::instance(), *m_refused);
    else if (how == QLatin1String("envelope"))
        makeClient(noKey, *m_domains);
    // Taken after the client is set up and before the check, for the comparison in the "envelope"
    // row.
    const int sent = m_server.received(kUpdatePath).size();
    QVERIFY(runUpdate(fields));
    // Lets queued calls run, so that a signal or toast that follows the callback event is seen,
    // and an unwanted one is caught.
    QCoreApplication::processEvents();

    QCOMPARE(m_updates->size(), signal == 0 ? 0 : 1);
    if (signal == 1) {
        const Update update = updateOf(m_updates->first());
        QVERIFY(!update.need && !update.force && !update.store);
        QVERIFY(update.version.isEmpty() && update.details.isEmpty() && update.order.isEmpty());
        QCOMPARE(update.size, qint64(0));
        QCOMPARE(update.traceId, kTraceId);
    } else if (signal == 2) {
        QCOMPARE(updateOf(m_updates->first()).version, QStringLiteral("1.2.8.2345"));
    }
    const QList<RecordingEventSink::Event> callbacks = reports("request_callback");
    QCOMPARE(callbacks.size(), 1);
    QCOMPARE(callbacks.first().params.value("sub_category").toString(), QStringLiteral("launcher_update"));
    QCOMPARE(callbacks.first().params.value("code").toInt(), code);
    // Only the connection failure has a Qt network error to report, so the parameter must be
    // absent in the other rows.
    QCOMPARE(callbacks.first().params.contains("qt_code"), code == 96);
    bool sawStep35 = false;
    for (const RecordingEventSink::Event &event : reports("lifecycle"))
        sawStep35 = sawStep35 || event.params.value("load_step").toInt() == 35;
    QCOMPARE(sawStep35, step35);
    QCOMPARE(ToastWidget::instance()->isShow(), toast);
    // A toast on another parent would be shown outside the main window.
    if (toast)
        QCOMPARE(ToastWidget::instance()->parentWidget(), m_window.get());
    if (how == QLatin1String("envelope"))
        QCOMPARE(m_server.received(kUpdatePath).size(), sent);
    // The client must not outlive the session it was given.
    makeClient(NxCryptoLaunchManager::instance(), *m_domains);
}

// One row for each of the two kinds of signal, the analysed answer and the failure values, since
// both have to wait for the state write.
void TestRequestSourceLauncherUpdate::answerBehindAHeldStateWrite_data()
{
    QTest::addColumn<QJsonObject>("fields");
    QTest::addColumn<int>("code");
    const QJsonObject payload{{"payload", updatePayload("1.2.8.2345")}};
    QTest::newRow("analysed answer") << withMember(payload, "tov", "unsigned") << 0;
    QTest::newRow("code 3") << withMember(payload, "code", 3) << 3;
}

// With a backup address, as the launcher has, every answer the server gave rewrites the domain
// state. While another writer (a second launcher) holds the state file's lock, the GUI thread
// keeps turning and the answer waits; once the lock is free it is signalled as before.
void TestRequestSourceLauncherUpdate::answerBehindAHeldStateWrite()
{
    QFETCH(QJsonObject, fields);
    QFETCH(int, code);
    const QString statePath = m_env.path(QStringLiteral("held/launch_domain_state.json"));
    InfoFileLockHolder holder;
    // The lock is taken before the domain manager exists, so that not even its first write can get
    // through.
    QVERIFY2(holder.hold(statePath), qPrintable(holder.errorText()));
    LaunchDomainManager domains(m_server.primaryUrl(), m_server.backupUrl(), statePath,
                                [] { return QDateTime::currentMSecsSinceEpoch(); });
    makeClient(NxCryptoLaunchManager::instance(), domains);
    QVERIFY(m_server.script(script(kUpdatePath, fields)));
    m_sink->clear();
    m_updates->clear();

    // Read before the check is started; the wait below needs a number to compare with, as earlier
    // tests used the same path.
    const int before = m_server.received(kUpdatePath).size();
    LoopGapWatch turns;
    turns.start();
    m_client->checkLauncherUpdate(kTraceId);
    // From here on the server has the request, so what is still missing is held up on the client's
    // side.
    QTRY_VERIFY_WITH_TIMEOUT(m_server.received(kUpdatePath).size() > before, kWaitMs);
    // Gives the reply a full second to arrive and meet the lock. qWait() keeps the event loop
    // turning, which lets the watch measure its gaps.
    QTest::qWait(1000);
    // A blocking wait for the lock on the GUI thread would show as one gap of about a second, well
    // above the limit of 500.
    QVERIFY2(turns.largestMs() < 500, qPrintable(QStringLiteral("the GUI thread stood still for %1 ms").arg(turns.largestMs())));
    QVERIFY(reports("request_callback").isEmpty());
    QCOMPARE(m_updates->size(), 0);

    // From here the state write can go ahead and the held answer follows it.
    holder.release();
    QVERIFY(waitForCallback());
    QCoreApplication::processEvents();
    QCOMPARE(m_updates->size(), 1);
    const Update update = updateOf(m_updates->first());
    QCOMPARE(update.traceId, kTraceId);
    if (code == 0)
        QCOMPARE(update.version, QStringLiteral("1.2.8.2345"));
    else
        QVERIFY(update.version.isEmpty() && update.order.isEmpty());
    QCOMPARE(reports("request_callback").first().params.value("code").toInt(), code);
    // The file proves that the write was only delayed and not dropped: the primary address
    // answered, so it stays active with no sticky time.
    QCOMPARE(TestEnvironment::readFile(statePath), QByteArray(R"({"active":"primary","stickyUntilMs":0})"));
    // The client must not outlive the domains it was given.
    makeClient(NxCryptoLaunchManager::instance(), *m_domains);
}

// ---- The translation check ----

void TestRequestSourceLauncherUpdate::translationTable_data()
{
    QTest::addColumn<QJsonObject>("payload");
    QTest::addColumn<QString>("installed"); // the installed version ("" for none)
    QTest::addColumn<bool>("installedFile");
    QTest::addColumn<QString>("outcome"); // RecordingFileDownloads outcome: "fetch", "fail", "nofile"
    QTest::addColumn<bool>("downloaded");
    QTest::addColumn<bool>("signalled");
    // The log line that ends the row's wait; also the only trace of the rows that neither download
    // nor signal.
    QTest::addColumn<QString>("line");

    const QString cdn = QStringLiteral("@lang/5.1.dat"); // "@": on the content host
    const QJsonObject fresh{{"version", "5.1"}, {"cdnUrl", cdn}};
    QTest::newRow("same version, file present") << fresh << "5.1" << true << "fetch" << false << false
                                                << "no need update, curVersion: ";
    // An equal version alone is not enough: without its file the translation is fetched again.
    QTest::newRow("same version, file missing") << fresh << "5.1" << false << "fetch" << true << true
                                                << "download success, url:";
    QTest::newRow("new version") << fresh << "5.0" << true << "fetch" << true << true << "download success, url:";
    QTest::newRow("no cdnUrl") << QJsonObject{{"version", "5.1"}} << "" << false << "fetch" << false << false
                               << "cdnUrl is empty, info:";
    QTest::newRow("no version") << QJsonObject{{"cdnUrl", cdn}} << "" << false << "fetch" << false << false
                                << "version is empty, info:";
    // An empty address differs from a missing one: the download is started and fails, whereas a
    // missing member stops the check before it.
    QTest::newRow("empty cdnUrl") << QJsonObject{{"version", "5.1"}, {"cdnUrl", ""}} << "" << false << "fetch"
                                  << true << false << "download failed, error:";
    // The version becomes a file name, so "a/b" or ".." could lead out of the language folder;
    // both must end without a download.
    QTest::newRow("version with a slash") << QJsonObject{{"version", "a/b"}, {"cdnUrl", cdn}} << "" << false
                                          << "fetch" << false << false << "no need update";
    QTest::newRow("version ..") << QJsonObject{{"version", ".."}, {"cdnUrl", cdn}} << "" << false << "fetch"
                                << false << false << "no need update";
    // The download reports success but leaves no file, which has to count as a failure, so no
    // signal may announce it.
    QTest::newRow("success without a file") << fresh << "" << false << "nofile" << true << false
                                            << "download failed, error:";
    QTest::newRow("download failed") << fresh << "" << false << "fail" << true << false << "download failed, error:";
}

void TestRequestSourceLauncherUpdate::translationTable()
{
    QFETCH(QJsonObject, payload);
    QFETCH(QString, installed);
    QFETCH(bool, installedFile);
    QFETCH(QString, outcome);
    QFETCH(bool, downloaded);
    QFETCH(bool, signalled);
    QFETCH(QString, line);
    TranslationManager *translations = TranslationManager::instance();
    const QString folder = translations->langFileDir();
    // The translation manager is one object for the whole run, so the folder and version left by
    // the row before are reset here.
    QDir(folder).removeRecursively();
    QVERIFY(QDir().mkpath(folder));
    if (!installed.isEmpty())
        QVERIFY(translations->updateLangVersion(installed));
    else
        QVERIFY(translations->updateLangVersion("0.0"));
    // Written under the version set just above, so updateLangVersion() has to come first.
    if (installedFile)
        QVERIFY(TestEnvironment::writeFile(folder + "/" + translations->langVersion() + ".dat", "installed"));
    const QByteArray served = "served translation bytes";
    QVERIFY(QDir().mkpath(m_env.path("cdn/lang")));
    QVERIFY(TestEnvironment::writeFile(m_env.path("cdn/lang/5.1.dat"), served));
    // The content host's address is known only at run time, so the rows mark it with "@" and the
    // full URL is put in here.
    if (payload.value("cdnUrl").toString().startsWith('@'))
        payload.insert("cdnUrl", m_host.url(payload.value("cdnUrl").toString().mid(1)));
    // "fetch" needs no call, because init() has made a new recorder for this row.
    if (outcome == QLatin1String("fail"))
        m_downloads->setOutcome(RecordingFileDownloads::Outcome::Fail);
    else if (outcome == QLatin1String("nofile"))
        m_downloads->setOutcome(RecordingFileDownloads::Outcome::SucceedWithoutFile);

    QSignalSpy translated(m_client.get(), &RequestSourceClient::sigUpdateLauncherTranslation);
    QVERIFY(m_server.script(script(kTranslationPath, {{"payload", payload}})));
    m_client->checkLauncherTranslation(kTraceId);
    // Waits on the log because the rows without a signal have no other end; on a timeout all
    // messages are printed, to show which way the check took.
    QVERIFY2(QTest::qWaitFor([&] { return m_log->contains(line); }, kWaitMs), qPrintable(m_log->messages().join('\n')));
    QCoreApplication::processEvents();

    QCOMPARE(!m_downloads->tasks().isEmpty(), downloaded);
    QCOMPARE(translated.size(), signalled ? 1 : 0);
    // The client gives out paths with the platform's separators, so the expected path is converted
    // in the same way.
    const QString target = QDir::toNativeSeparators(folder + "/5.1.dat");
    if (downloaded) {
        const RecordingFileDownloads::Task task = m_downloads->tasks().first();
        QCOMPARE(task.url, payload.value("cdnUrl").toString());
        QCOMPARE(task.savePath, target);
        // The file is fetched from the start each time and without a known size, so resuming is
        // off and the total is 0.
        QVERIFY(!task.supportResume);
        QCOMPARE(task.totalBytes, qint64(0));
    }
    if (signalled) {
        QCOMPARE(translated.first().at(0).toBool(), true);
        QCOMPARE(translated.first().at(1).toString(), QStringLiteral("5.1"));
        QCOMPARE(translated.first().at(2).toString(), target);
        QCOMPARE(translated.first().at(3).toString(), kTraceId);
        // The bytes differ from the "installed" text written above, so this shows that the file
        // really came from the content host.
        QCOMPARE(TestEnvironment::readFile(target), served);
    }
    // The check reports no event.
    QVERIFY(reports("request").isEmpty());
    QVERIFY(reports("request_callback").isEmpty());
}

void TestRequestSourceLauncherUpdate::translationReplyFailures_data()
{
    QTest::addColumn<QJsonObject>("fields");
    QTest::addColumn<QString>("line");
    // The payload itself would pass, so if one of these replies were accepted, a download task
    // would be recorded and the test would fail.
    const QJsonObject payload{{"payload", QJsonObject{{"version", "5.1"}, {"cdnUrl", "http://127.0.0.1:1/x"}}}};
    QTest::newRow("code 1") << withMember(payload, "code", 1) << "checkLauncherTranslation failed code != 0, code is:  1";
    QTest::newRow("undecryptable") << withMember(payload, "tov", "flip") << "checkLauncherTranslation decrypt/verify failed:";
    QTest::newRow("signed over another nonce") << withMember(payload, "tov", "other-nonce")
                                               << "checkLauncherTranslation decrypt/verify failed:";
    QTest::newRow("not JSON") << QJsonObject{{"body", "busy"}} << "checkLauncherTranslation failed doc is not Object";
}

void TestRequestSourceLauncherUpdate::translationReplyFailures()
{
    QFETCH(QJsonObject, fields);
    QFETCH(QString, line);
    QSignalSpy translated(m_client.get(), &RequestSourceClient::sigUpdateLauncherTranslation);
    QVERIFY(m_server.script(script(kTranslationPath, fields)));
    m_client->checkLauncherTranslation(kTraceId);
    // Waits for either wording and not for the row's own line, so a wrong message fails at the
    // comparison below and not only after the full timeout.
    QVERIFY(QTest::qWaitFor([&] { return m_log->contains("checkLauncherTranslation failed")
                                         || m_log->contains("decrypt/verify failed"); },
                            kWaitMs));
    QCoreApplication::processEvents();
    QStringList critical;
    // Each line starts with a letter for its level. Everything from this client that is not
    // information, "I ", is collected, so an extra warning fails the row as well.
    for (const QString &logged : m_log->lines()) {
        if (logged.contains("[NxSDKRequestSourceInfo]") && !logged.startsWith("I "))
            critical.append(logged);
    }
    QCOMPARE(critical.size(), 1);
    // The one remaining line must be critical, "C ", and carry the text of this row.
    QVERIFY2(critical.first().startsWith("C ") && critical.first().contains(line), qPrintable(critical.first()));
    QCOMPARE(translated.size(), 0);
    // A refused reply must have no effect beyond that log line: no signal, no download and no
    // event.
    QVERIFY(m_downloads->tasks().isEmpty());
    QVERIFY(reports("request").isEmpty());
    QVERIFY(reports("request_callback").isEmpty());
}

QTEST_MAIN(TestRequestSourceLauncherUpdate)
#include "tst_requestsource_launcherupdate.moc"
