/*
 * Runs whole uploads against a local server double and checks what the server received and what
 * the manager reported. For each volume the manager asks for a token, sends the file to the
 * storage address in the reply and then confirms it. Server and manager are made once and shared,
 * and the server's records keep growing, so init() notes the counts so far and the tests look only
 * at what came after. Results arrive through uploadFinished into the Outcome that m_outcome points
 * to, which has to be set before an upload is triggered.
 */
#include "LogUpload/LogUploadManager.h"

#include "FakeGameStateSource.h"
#include "FakeLoginStateSource.h"
#include "LaunchServerDouble.h"
#include "LogFolders.h"
#include "TestEnvironment.h"

#include "LauncherConstants.h"
#include "NetWork/LaunchDomainManager.h"
#include "commontool/CommonSDKTools.h"
#include "nxcrypto/NxCryptoLaunchManager.h"
#include "translation/TranslationManager.h"

#include "KiteStyleManager.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <memory>

namespace {

const QString kTokenPath = QStringLiteral("/api/v2/clientLog/uploadToken");
const QString kCompletePath = QStringLiteral("/api/v2/clientLog/uploadComplete");

// What uploadFinished reported. The code starts at -1, so that an upload which reported nothing is
// not mistaken for code 0, success.
struct Outcome
{
    bool done = false;
    bool success = false;
    QString message;
    int code = -1;
};

// The server's record keeps the request body as JSON text under "plain". Text that does not parse
// gives an empty object, so the comparisons on its fields then fail.
QJsonObject plainOf(const QJsonValue &record)
{
    return QJsonDocument::fromJson(record.toObject().value("plain").toString().toUtf8()).object();
}

} // namespace

class TestLogUploadProtocol : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // Runs before each test and each data row. Two tests also call it by hand to begin a second
    // half with empty folders and fresh counts.
    void init();
    void cleanup();

    void uploadsTheSet_data();
    void uploadsTheSet();
    void sendsEveryVolumeAndConfirmsIt();
    void unchangedSetIsNotSentAgain();
    void tokenBodyCarriesGameAndLogin_data();
    void tokenBodyCarriesGameAndLogin();
    void secondPressWhileBusyIsRefused();
    void destroyedManagerStopsAndWaitsForItsUpload();

private:
    // Returns false when the manager refuses the trigger or no result comes within five minutes.
    bool runUpload(Outcome &outcome);
    // Upload numbers follow the tokens given out since the server started, so offset counts from
    // 1. With four tokens before this test, its first volume goes to "/_storage/upload-5".
    QString storagePath(int offset) const { return QStringLiteral("/_storage/upload-%1").arg(m_tokensBefore + offset); }
    int newTokens() { return int(m_server.received(kTokenPath).size()) - m_tokensBefore; }
    int newCompletes() { return int(m_server.received(kCompletePath).size()) - m_completesBefore; }
    int newUploads(int volumes);
    void writeSmallSet() { QVERIFY(LogFolders::write("update/a.log", "alpha\n")); }
    // The noise fills two volumes of 10485760 bytes and leaves a rest for a third.
    void writeThreeVolumeSet()
    {
        QVERIFY(LogFolders::write("update/big.log", LogFolders::noise(21 * 1024 * 1024, 5)));
        QVERIFY(LogFolders::write("update/small.log", "small\n"));
    }

    // Declared before the server, which is started with it, and therefore destroyed after it.
    TestEnvironment m_env;
    LaunchServerDouble m_server;
    std::unique_ptr<LaunchDomainManager> m_domains;
    std::unique_ptr<LogUploadManager> m_manager;
    std::shared_ptr<FakeGameStateSource> m_game;
    std::shared_ptr<FakeLoginStateSource> m_login;
    // Lives on the test's thread, so a result emitted on another thread is handed over through the
    // event loop and the handler needs no lock.
    QObject m_receiver;
    // Points at the running test's own Outcome. While it is null, a result is dropped.
    Outcome *m_outcome = nullptr;
    int m_tokensBefore = 0;
    int m_completesBefore = 0;
};

void TestLogUploadProtocol::initTestCase()
{
    // The server comes first, because the domain manager is taken from it and the upload manager
    // is built on that.
    QVERIFY2(m_server.startSealed(m_env), qPrintable(m_server.errorText()));
    CommonSDKTools::initUdid(QStringLiteral("udid-logupload-test"));
    QVERIFY(TranslationManager::instance()->init(QStringLiteral("en_US"), QString()));
    // The request headers carry the style manager's language; it is made on this thread, as at start-up.
    kite_components::KiteStyleManager::Instance()->SetCurrentLang(QStringLiteral("en_US"));
    m_domains = m_server.primaryDomains(m_env);
    m_manager = std::make_unique<LogUploadManager>(*m_domains, NxCryptoLaunchManager::instance());
    connect(m_manager.get(), &LogUploadManager::uploadFinished, &m_receiver,
            [this](bool success, const QString &message, UploadLogErrorCode code) {
                if (!m_outcome)
                    return;
                m_outcome->success = success;
                m_outcome->message = message;
                m_outcome->code = int(code);
                // Set last, once the other fields hold the result that the waiting test will read.
                m_outcome->done = true;
            });
}

void TestLogUploadProtocol::cleanupTestCase()
{
    // The manager goes first because it was given a reference to the domain manager.
    m_manager.reset();
    m_domains.reset();
}

void TestLogUploadProtocol::init()
{
    // Removes the launcher's data of the test before, so that old logs and an old fingerprint do
    // not decide this one.
    QDir(launcher::launcherDataDir()).removeRecursively();
    m_game = std::make_shared<FakeGameStateSource>();
    m_login = std::make_shared<FakeLoginStateSource>();
    // The fakes are replaced for each test, so a state or login set by one does not show in the
    // next.
    GameStateSource::install(m_game);
    LoginStateSource::install(m_login);
    // The point in the server's records from which this test counts.
    m_tokensBefore = int(m_server.received(kTokenPath).size());
    m_completesBefore = int(m_server.received(kCompletePath).size());
}

void TestLogUploadProtocol::cleanup()
{
    // The manager is shared, so an upload still running has to end before the fakes are taken away
    // and the next test begins.
    QTRY_VERIFY_WITH_TIMEOUT(!m_manager->isUploading(), 300000);
    m_outcome = nullptr;
    GameStateSource::install(nullptr);
    LoginStateSource::install(nullptr);
}

bool TestLogUploadProtocol::runUpload(Outcome &outcome)
{
    // Set before the trigger, so that a result reported at once is not lost.
    m_outcome = &outcome;
    if (!m_manager->triggerUpload(nullptr))
        return false;
    return QTest::qWaitFor([&outcome] { return outcome.done; }, 300000);
}

// Looks one number past the expected volumes, so that an upload too many is counted as well.
int TestLogUploadProtocol::newUploads(int volumes)
{
    int count = 0;
    for (int offset = 1; offset <= volumes + 1; ++offset)
        count += int(m_server.received(storagePath(offset)).size());
    return count;
}

// Each row scripts replies for one stage and gives the result code, how far the upload got, and
// the method of the first transfer. A failure at the token stage leaves no upload, and one at the
// storage stage leaves no completion.
void TestLogUploadProtocol::uploadsTheSet_data()
{
    QTest::addColumn<bool>("threeVolumes");
    QTest::addColumn<QJsonArray>("scripts"); // "{storage}" stands for the first volume's storage path
    QTest::addColumn<bool>("success");
    QTest::addColumn<int>("code");
    QTest::addColumn<QList<int>>("received"); // tokens, uploads (-1: one or more), completions
    QTest::addColumn<QString>("method");       // of the first upload, when one was made

    // Lets the first token request through unchanged, so that the script after it applies to the
    // second.
    const QJsonObject pass{{"path", kTokenPath}, {"times", 1}};
    // Volumes go one after another, each through all three steps: the first is sent and confirmed,
    // the second gets no token, and the third is not tried. That makes 2 tokens, 1 upload and 1
    // completion.
    QTest::newRow("second token answered 47")
        << true << QJsonArray{pass, QJsonObject{{"path", kTokenPath}, {"code", 47}}} << false << 3
        << QList<int>{2, 1, 1} << "PUT";
    QTest::newRow("token reply without code")
        << false << QJsonArray{QJsonObject{{"path", kTokenPath}, {"no_code", true}}} << false << 1
        << QList<int>{1, 0, 0} << "";
    // A null address fails before anything is sent to storage.
    QTest::newRow("token without uploadUrl")
        << false << QJsonArray{QJsonObject{{"path", kTokenPath}, {"fields", QJsonObject{{"uploadUrl", QJsonValue()}}}}}
        << false << 2 << QList<int>{1, 0, 0} << "";
    // The method from the reply is used in capitals.
    QTest::newRow("method put")
        << false << QJsonArray{QJsonObject{{"path", kTokenPath}, {"fields", QJsonObject{{"method", "put"}}}}} << true
        << 0 << QList<int>{1, 1, 1} << "PUT";
    // An empty method means POST.
    QTest::newRow("empty method")
        << false << QJsonArray{QJsonObject{{"path", kTokenPath}, {"fields", QJsonObject{{"method", ""}}}}} << true
        << 0 << QList<int>{1, 1, 1} << "POST";
    QTest::newRow("method POST")
        << false << QJsonArray{QJsonObject{{"path", kTokenPath}, {"fields", QJsonObject{{"method", "POST"}}}}} << true
        << 0 << QList<int>{1, 1, 1} << "POST";
    // Header names do not depend on case, so the reply's signature must still be found.
    QTest::newRow("sign header in capitals")
        << false << QJsonArray{QJsonObject{{"path", kTokenPath}, {"sign_header", "TOV-SIGN"}}} << true << 0
        << QList<int>{1, 1, 1} << "PUT";
    // A 204 counts as success just as a 200 does.
    QTest::newRow("storage 204") << false << QJsonArray{QJsonObject{{"path", "{storage}"}, {"status", 204}}} << true
                                 << 0 << QList<int>{1, 1, 1} << "PUT";
    QTest::newRow("storage 500") << false << QJsonArray{QJsonObject{{"path", "{storage}"}, {"status", 500}}} << false
                                 << 11 << QList<int>{1, 1, 0} << "PUT";
    // Qt sends a request once more when a reused connection closes unanswered: every attempt drops.
    QTest::newRow("storage drops the connection")
        << false << QJsonArray{QJsonObject{{"path", "{storage}"}, {"drop", true}, {"times", 5}}} << false << 20
        << QList<int>{1, -1, 0} << "PUT";
    // The file has reached storage, yet without a good confirmation the upload counts as failed.
    QTest::newRow("completion code 1") << false << QJsonArray{QJsonObject{{"path", kCompletePath}, {"code", 1}}}
                                       << false << 10 << QList<int>{1, 1, 1} << "PUT";
    QTest::newRow("completion not JSON")
        << false << QJsonArray{QJsonObject{{"path", kCompletePath}, {"body", "not json"}}} << false << 9
        << QList<int>{1, 1, 1} << "PUT";
}

void TestLogUploadProtocol::uploadsTheSet()
{
    QFETCH(bool, threeVolumes);
    QFETCH(QJsonArray, scripts);
    QFETCH(bool, success);
    QFETCH(int, code);
    QFETCH(QList<int>, received);
    QFETCH(QString, method);
    if (threeVolumes)
        writeThreeVolumeSet();
    else
        writeSmallSet();
    for (const QJsonValue &value : scripts) {
        QJsonObject script = value.toObject();
        // The storage path depends on the tokens given out so far, which is known only now and not
        // when the rows are built.
        if (script.value("path").toString() == QLatin1String("{storage}"))
            script.insert("path", storagePath(1));
        // The scripts have to be in place before the upload starts.
        QVERIFY(m_server.script(script));
    }
    Outcome outcome;
    QVERIFY(runUpload(outcome));
    QCOMPARE(outcome.success, success);
    QCOMPARE(outcome.code, code);
    if (code == 3)
        QCOMPARE(outcome.message,
                 TranslationManager::instance()->translate(QStringLiteral("Upload_too_freq_please_wait"), "Global"));
    if (code == 20)
        QVERIFY(outcome.message.contains(QStringLiteral("network"), Qt::CaseInsensitive));
    // -1: one or more (the transport may repeat an attempt).
    const int uploads = newUploads(3);
    // With -1 expected, two attempts become -1 and match, while no attempt stays 0 and fails.
    QCOMPARE(QList<int>({newTokens(), received.at(1) < 0 && uploads > 0 ? -1 : uploads, newCompletes()}), received);
    if (!method.isEmpty())
        QCOMPARE(m_server.received(storagePath(1)).first().toObject().value("method").toString(), method);
    // Only a success is remembered, so a failed set can be sent again.
    QCOMPARE(QFileInfo::exists(m_manager->fingerprintFilePath()), success);
    // The volumes are removed from the temporary folder after a failure too.
    QCOMPARE(QDir(m_manager->tempDirPath()).entryList({"*.zip.*"}, QDir::Files), QStringList());
}

void TestLogUploadProtocol::sendsEveryVolumeAndConfirmsIt()
{
    writeThreeVolumeSet();
    // Worked out before the upload, from the same files the manager will collect, to be compared
    // with what it saves.
    const QString fingerprint = LogUploadManager::fingerprintText(
        LogUploadManager::buildFingerprintEntries(m_manager->collectLogFiles()));
    Outcome outcome;
    QVERIFY(runUpload(outcome));
    QVERIFY(outcome.success);
    QCOMPARE(outcome.message, QStringLiteral("success"));
    QCOMPARE(outcome.code, 0);
    const QJsonArray tokens = m_server.received(kTokenPath);
    const QJsonArray completes = m_server.received(kCompletePath);
    QCOMPARE(newTokens(), 3);
    QCOMPARE(newCompletes(), 3);
    // The record arrays count from 0 and the upload numbers from 1. With four tokens before, index
    // 0 reads token record 4 and upload-5.
    for (int index = 0; index < 3; ++index) {
        const QJsonObject token = plainOf(tokens.at(m_tokensBefore + index));
        const QJsonObject upload = m_server.received(storagePath(index + 1)).first().toObject();
        const QJsonObject complete = plainOf(completes.at(m_completesBefore + index));
        QVERIFY(token.value("fileName").toString().endsWith(QStringLiteral(".zip.00%1").arg(index + 1)));
        // Size and MD5 are announced in the token request, measured by the storage and repeated in
        // the completion; all three must agree for each volume.
        QCOMPARE(upload.value("md5").toString(), token.value("fileMd5").toString());
        QCOMPARE(upload.value("size").toInteger(), token.value("fileSize").toInteger());
        QCOMPARE(upload.value("content_type").toString(), QStringLiteral("application/octet-stream"));
        // The server records this header as text, so the size is compared as text.
        QCOMPARE(upload.value("content_length").toString(), QString::number(upload.value("size").toInteger()));
        QCOMPARE(complete.value("uploadId").toString(), QStringLiteral("upload-%1").arg(m_tokensBefore + index + 1));
        QCOMPARE(complete.value("actualMd5").toString(), token.value("fileMd5").toString());
        QCOMPARE(complete.value("actualSize").toInteger(), token.value("fileSize").toInteger());
    }
    QCOMPARE(TestEnvironment::readFile(m_manager->fingerprintFilePath()), fingerprint.toUtf8());
    QCOMPARE(QDir(m_manager->tempDirPath()).entryList({"*.zip.*"}, QDir::Files), QStringList());
}

void TestLogUploadProtocol::unchangedSetIsNotSentAgain()
{
    writeSmallSet();
    Outcome first;
    QVERIFY(runUpload(first));
    QCOMPARE(first.code, 0);
    // The first upload has to be over before init() clears the folders it works in.
    QTRY_VERIFY(!m_manager->isUploading());
    // Also renews the counts, so the zeros below refer to the second upload alone.
    init();
    writeSmallSet();
    // init() cleared the data folder: the fingerprint of the same set comes back.
    m_manager->saveFingerprint(LogUploadManager::fingerprintText(
        LogUploadManager::buildFingerprintEntries(m_manager->collectLogFiles())));
    Outcome again;
    QVERIFY(runUpload(again));
    QVERIFY(again.success);
    // An unchanged set counts as a success with its own code, and the server hears nothing of it.
    QCOMPARE(again.code, 5);
    QCOMPARE(newTokens(), 0);
    QCOMPARE(newCompletes(), 0);

    // Nothing to send at all.
    QDir(LogFolders::root()).removeRecursively();
    Outcome nothing;
    QVERIFY(runUpload(nothing));
    // Having no logs is reported as a failure, unlike an unchanged set.
    QVERIFY(!nothing.success);
    QCOMPARE(nothing.code, 4);
}

void TestLogUploadProtocol::tokenBodyCarriesGameAndLogin_data()
{
    QTest::addColumn<QString>("channelUid");
    QTest::addColumn<QString>("mainRV");
    QTest::addColumn<QString>("pakRV");
    QTest::newRow("logged in, revisions known") << "ch-1" << "1203" << "88";
    // Fields without a value are left out of the body rather than sent empty.
    QTest::newRow("not logged in, no revisions") << "" << "" << "";
    // A text that is no number is still sent, as 0: "r12".toLongLong() gives 0, and the test
    // expects the field to be there with that value.
    QTest::newRow("revision that is no number") << "" << "r12" << "7";
}

void TestLogUploadProtocol::tokenBodyCarriesGameAndLogin()
{
    QFETCH(QString, channelUid);
    QFETCH(QString, mainRV);
    QFETCH(QString, pakRV);
    FakeGameStateSource::State state;
    state.curGamePackageVersion = QStringLiteral("1.0.3");
    state.curGamePackageEnv = QStringLiteral("global");
    state.curGamePackageRegion = QStringLiteral("eu");
    state.mainResourceRV = mainRV;
    state.pakRV = pakRV;
    m_game->setState(state);
    LoginData login;
    login.channelUid = channelUid;
    login.sdkUid = channelUid.isEmpty() ? QString() : QStringLiteral("sdk-9");
    // This is 2^53 + 1, the first whole number a double cannot hold; passing through one would
    // turn it into 9007199254740992.
    login.passportId = channelUid.isEmpty() ? 0 : 9007199254740993LL;
    m_login->setLoginData(login);
    writeSmallSet();
    Outcome outcome;
    QVERIFY(runUpload(outcome));
    QCOMPARE(outcome.code, 0);
    const QJsonArray tokens = m_server.received(kTokenPath);
    const QJsonObject body = plainOf(tokens.at(m_tokensBefore));
    QCOMPARE(body.value("appId").toString(), QStringLiteral("veld"));
    QCOMPARE(body.value("launchPlatform").toString(), QStringLiteral("official"));
    QCOMPARE(body.value("date").toString(), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    QCOMPARE(body.value("udid").toString(), QStringLiteral("udid-logupload-test"));
    QCOMPARE(body.value("env").toString(), QStringLiteral("global"));
    QCOMPARE(body.value("region").toString(), QStringLiteral("eu"));
    QCOMPARE(body.value("gameVersion").toString(), QStringLiteral("1.0.3"));
    QCOMPARE(body.contains("channelUid"), !channelUid.isEmpty());
    QCOMPARE(body.contains("passportId"), !channelUid.isEmpty());
    if (!channelUid.isEmpty()) {
        // isDouble() is true for any JSON number, so this rules out an id sent as a string.
        QVERIFY(body.value("passportId").isDouble());
        // Exactly, beyond a double's 53 bits.
        QVERIFY(tokens.at(m_tokensBefore).toObject().value("plain").toString().contains("9007199254740993"));
    }
    QCOMPARE(body.contains("mainPackageRV"), !mainRV.isEmpty());
    QCOMPARE(body.contains("pakRV"), !pakRV.isEmpty());
    // The rows set both revisions or neither, so one check covers the two.
    if (!mainRV.isEmpty()) {
        QVERIFY(body.value("mainPackageRV").isDouble());
        QCOMPARE(body.value("mainPackageRV").toInteger(), mainRV.toLongLong());
        QCOMPARE(body.value("pakRV").toInteger(), pakRV.toLongLong());
    }
    QVERIFY(body.value("fileSize").isDouble());
}

void TestLogUploadProtocol::secondPressWhileBusyIsRefused()
{
    writeSmallSet();
    // The late token reply keeps the first upload busy long enough for the second trigger.
    QVERIFY(m_server.script({{"path", kTokenPath}, {"delay_ms", 3000}}));
    Outcome outcome;
    m_outcome = &outcome;
    QVERIFY(m_manager->triggerUpload(nullptr));
    QVERIFY(m_manager->isUploading());
    // A file placed in the working folder shows whether the refused trigger cleared it under the
    // running upload.
    const QString marker = m_manager->tempDirPath() + QStringLiteral("/marker.txt");
    QVERIFY(TestEnvironment::writeFile(marker, "here"));
    QVERIFY(!m_manager->triggerUpload(nullptr));
    QVERIFY(QFileInfo::exists(marker));
    QTRY_VERIFY_WITH_TIMEOUT(outcome.done, 120000);
    // The first upload must finish as if the second trigger had not been made.
    QCOMPARE(outcome.code, 0);
    QTRY_VERIFY(!m_manager->isUploading());

    // And a file: address from the server writes nothing here.
    init();
    writeSmallSet();
    const QString target = m_env.path(QStringLiteral("written.zip"));
    QVERIFY(m_server.script({{"path", kTokenPath},
                             {"fields", QJsonObject{{"uploadUrl", QUrl::fromLocalFile(target).toString()}}}}));
    Outcome refused;
    QVERIFY(runUpload(refused));
    // The same code as for a reply without an address: a file: address is refused as unusable.
    QCOMPARE(refused.code, 2);
    QVERIFY(!QFileInfo::exists(target));
}

void TestLogUploadProtocol::destroyedManagerStopsAndWaitsForItsUpload()
{
    writeSmallSet();
    QVERIFY(m_server.script({{"path", kTokenPath}, {"delay_ms", 3000}}));
    // A manager of its own, because the shared one is still needed by other tests.
    auto manager = std::make_unique<LogUploadManager>(*m_domains, NxCryptoLaunchManager::instance());
    bool told = false;
    // The receiver outlives this manager, so a result posted late would still be delivered and set
    // told.
    connect(manager.get(), &LogUploadManager::uploadFinished, &m_receiver, [&told] { told = true; });
    QVERIFY(manager->triggerUpload(nullptr));
    // The token request is held by the server when the manager goes.
    QTRY_VERIFY_WITH_TIMEOUT(newTokens() == 1, 60000);
    // Destroyed while its token request is unanswered; the destructor has to stop the upload and
    // wait for it.
    manager.reset();
    // The upload ended with the manager: nothing of it is left on the pool to run on a freed
    // object, no volume goes out after it and none is left behind, and nothing is told.
    QCOMPARE(QDir(m_manager->tempDirPath()).entryList({"*.zip.*"}, QDir::Files), QStringList());
    // Lets leftover pool work finish and delivers posted events, so that a late request or result
    // would show in the checks below.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCOMPARE(newUploads(1), 0);
    QCOMPARE(newCompletes(), 0);
    QVERIFY(!told);
}

QTEST_MAIN(TestLogUploadProtocol)
#include "tst_logupload_protocol.moc"
