/*
 * Exercises how NxSDKRequestSourceInfo fetches, opens and acts on a package manifest, using the
 * local servers that ContentWorld runs. The reading tests call its static readers directly. The
 * click tests put a manifest under cdn/, script the game data reply, start FetchingGameResourceV6
 * and then judge the result by the game's recorded events, the open notice and the
 * sgFetchingResourceWhenClick spy. Server scripts, host rules and files have to be in place before
 * the fetch starts. The client and spy are renewed for every data row, while the world, window and
 * event sink live for the whole run, so cleanup() has to undo what a row changed.
 */
#include "NetWork/NxSDKRequestSourceInfo.h"
#include "Game/View/gamemenu/windowrequestsourcenotices.h"

#include "ModalDialogDriver.h"

#include "KiteSmallInformationDialog.h"
#include "KiteTextBrowser.h"
#include "KiteStyleManager.h"
#include "translation/TranslationManager.h"

#include "ContentWorld.h"
#include "RecordingEventSink.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QThreadPool>
#include <QtTest>

#include <memory>

using kite_components::KiteSmallInformationDialog;

namespace {

const QString kGameDataPath = QStringLiteral("/api/v2/launch/getGameDataV7");
// Notices are found by these dialog names: the first for a manifest that could not be fetched or
// was refused, the second for failed signing, the third for the modal error shown when space is
// short.
const QString kFailedDialog = QStringLiteral("FetchingGameResourceFailedDlg");
const QString kSignFailedDialog = QStringLiteral("GetSignUrlFailedDlg");
const QString kErrorDialog = QStringLiteral("GameControllerWidget");
const QString kTrace = QStringLiteral("fedcba9876543210fedcba9876543210");
// Being qint64, it keeps products such as 1000 * 1024 * kMiB in 64 bits; that one is
// 1,048,576,000,000 and would overflow an int.
constexpr qint64 kMiB = 1024 * 1024;

// The size is a double because JSON numbers are doubles here, which lets rows pass values such as
// 1.5 or 1e30 that no qint64 can hold.
QJsonObject chunk(const QString &url, double size, const QString &filename = QString())
{
    QJsonObject object{{"url", url}, {"md5", "m"}, {"full_md5", "f"}, {"size", size}, {"path", "p"}};
    // Null and empty differ on purpose: a null filename leaves the key out, so the name has to
    // come from the url, while "" writes an explicitly empty name.
    if (!filename.isNull())
        object.insert("filename", filename);
    return object;
}

QJsonObject mainFile(const QString &path)
{
    return {{"file_path", path}, {"full_md5", "f-" + path}, {"size", 3}};
}

// Chunk sizes add up to 50 MiB. The second deleted entry has an empty path, which the reader is
// expected to drop, leaving only Old/x.pak.
QJsonObject deltaManifest()
{
    return {{"delta_zip", QJsonObject{{"chunks", QJsonArray{chunk("pkg/a/b/c.7z.001", 30 * kMiB),
                                                             chunk("pkg/c.7z.002", 20 * kMiB)}}}},
            {"added", QJsonArray{mainFile("Bin/new.dll")}},
            {"modified", QJsonArray{mainFile("Bin/game.exe")}},
            {"deleted", QJsonArray{QJsonObject{{"file_path", "Old/x.pak"}, {"full_md5", "d"}},
                                   QJsonObject{{"file_path", ""}, {"full_md5", "e"}}}}};
}

QJsonObject fullManifest(const QJsonArray &chunks)
{
    return {{"full_package", QJsonObject{{"files", QJsonArray{mainFile("Bin/game.exe")}}, {"chunks", chunks}}}};
}

QStringList chunkNames(const NxSDKDownloadInfoEx &info)
{
    QStringList names;
    for (const DownloadItem &item : info.chunks)
        names << item.filename;
    return names;
}

// The digest comes from Python's hashlib with the data on stdin, so the expected checksum does not
// depend on the hashing code of the program under test.
QString md5Of(const QByteArray &data)
{
    return QString::fromLatin1(TestEnvironment::runPython(
        QStringLiteral("import hashlib,sys\nprint(hashlib.md5(sys.stdin.buffer.read()).hexdigest())"), {}, data));
}

} // namespace

// The package manifest of a click: fetched from the chosen host, read into the download
// description, and followed by the preparation that signs, probes and checks the free space.
class TestRequestSourceManifest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void readManifest_data();
    void readManifest();
    void wrappedEqualsPlain();
    void chunkNameFromUrl_data();
    void chunkNameFromUrl();

    void failure_data();
    void failure();
    void updateStartEvent();
    void preparation_data();
    void preparation();
    void signingEmptyAddress();
    void endToEnd();

private:
    QString origin(const QString &name = QStringLiteral("127.0.0.1")) const;
    // The click's game data: an update with the hosts, the manifest "m/manifest.json".
    QJsonObject clickData(const QJsonArray &hosts, const QString &strategy, const QString &md5) const;
    // Clicks in state clicked; when switchTo is given, the state before the check becomes it
    // once the manifest request has reached the host. True once the click has ended.
    bool click(GameResourceState clicked, const QJsonObject &data, int switchTo = -1);
    bool ended() const;
    void closeNotice(const QString &name);

    // Members are destroyed in reverse order of declaration: the spy goes before the client, the
    // client before the window its notices were given, and the world before the environment it was
    // started with. Keep that order when adding members.
    TestEnvironment m_env;
    ContentWorld m_world;
    std::unique_ptr<RecordingEventSink> m_sink;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<NxSDKRequestSourceInfo> m_client;
    std::unique_ptr<QSignalSpy> m_fetched;
};

// Runs once. The language is fixed to en_US because failure() compares notice texts with
// translations.
void TestRequestSourceManifest::initTestCase()
{
    m_sink = std::make_unique<RecordingEventSink>();
    QVERIFY2(m_world.start(m_env), qPrintable(m_world.errorText()));
    QVERIFY(TranslationManager::instance()->init(QStringLiteral("en_US"), QString()));
    kite_components::KiteStyleManager::Instance()->SetCurrentLang(QStringLiteral("en_US"));
    m_window = std::make_unique<QWidget>();
    m_window->resize(900, 600);
    m_window->show();
    // The one chunk that really exists on the host, there for the range probe. It has 4096 bytes
    // whatever size a manifest claims for it; pkg/c.7z.002 is named by manifests but not written
    // here.
    QVERIFY(TestEnvironment::writeFile(m_env.path("cdn/pkg/a/b/c.7z.001"), QByteArray(4096, 'a')));
}

// Runs before every data row. The client is created only after the world's replacements are
// installed, and the spy only after the client it listens to.
void TestRequestSourceManifest::init()
{
    m_world.installStandIns();
    m_world.game().setVeldmarkPath(m_env.path("game"));
    // Default free space of 1000 GiB, so that only rows of preparation(), which override it, can
    // run short.
    qputenv("VELDMARK_FREE_BYTES", QByteArray::number(1000 * 1024 * kMiB));
    m_client = m_world.newClient();
    m_client->SetNotices(std::make_shared<WindowRequestSourceNotices>(m_window.get()));
    // A fixed latency of 5 for every host keeps host selection independent of the real network;
    // endToEnd() replaces it to make one host faster.
    m_client->setLatencyPinger([](const QString &, int) { return 5; });
    m_fetched = std::make_unique<QSignalSpy>(m_client.get(), &NxSDKRequestSourceInfo::sgFetchingResourceWhenClick);
    // Clearing last leaves the sink with nothing from earlier rows, so updateStartEvent() finds
    // only events of its own click.
    m_sink->clear();
}

// Pool workers are waited for first, since one may still be busy for the client that is destroyed
// below. Rules, replacements and the environment variable are reset because they would otherwise
// carry over into the next row.
void TestRequestSourceManifest::cleanup()
{
    QThreadPool::globalInstance()->waitForDone();
    for (const QString &name : {kFailedDialog, kSignFailedDialog})
        while (QWidget *dialog = ModalDialogDriver::findDialog(name))
            dialog->close();
    // Qt handles deleteLater() only once control is back in a suitable event loop, so the pending
    // deletions are delivered by hand while the client still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_fetched.reset();
    m_client.reset();
    m_world.host().setRules({});
    m_world.removeStandIns();
    qunsetenv("VELDMARK_FREE_BYTES");
}

QString TestRequestSourceManifest::origin(const QString &name) const
{
    return QStringLiteral("http://%1:%2").arg(name).arg(m_world.host().port());
}

QJsonObject TestRequestSourceManifest::clickData(const QJsonArray &hosts, const QString &strategy,
                                                 const QString &md5) const
{
    return {{"version", QJsonObject{{"current", "2.0.0"}, {"needUpdateMainPackage", true}}},
            {"updateStrategy", QJsonObject{{"type", strategy}}},
            {"diffManifest", QJsonObject{{"manifestFileUrl", "m/manifest.json"}, {"manifestFileMd5", md5}}},
            {"mainPackageCdnNodes", hosts},
            {"useCdnSort", false},
            {"cdnAuthMap", QJsonObject{{"localhost", true}}}};
}

// A click is over when the game has received the success event or one of the two notices is open.
// The modal space error is not covered, so preparation() waits by itself instead of using click().
bool TestRequestSourceManifest::ended() const
{
    return m_world.game().events().contains(int(UpdateEvent::UserFetchingResourceDiffReturned))
           || ModalDialogDriver::findDialog(kFailedDialog) || ModalDialogDriver::findDialog(kSignFailedDialog);
}

// Events are cleared before the fetch so that ended() cannot be satisfied by an earlier click. A
// false result means that the script was not accepted or a 30 second wait ran out.
bool TestRequestSourceManifest::click(GameResourceState clicked, const QJsonObject &data, int switchTo)
{
    m_world.game().setStatebeforeDeviceChecking(clicked);
    m_world.game().setGameResourceState(GameResourceState::ResourceFetching);
    m_world.game().clearEvents();
    if (!m_world.server().script({{"path", kGameDataPath}, {"payload", data}}))
        return false;
    // The request list may already hold entries, so the manifest request is recognised by growth
    // beyond this count, not by the list being non-empty.
    const int before = m_world.host().requests().size();
    m_client->FetchingGameResourceV6(kTrace);
    if (switchTo >= 0) {
        if (!QTest::qWaitFor([&] { return m_world.host().requests().size() > before; }, 30000))
            return false;
        // The switch has to happen while the reply is still pending. Rows that use switchTo
        // therefore need a delay_ms rule on the manifest, otherwise the client may read the old
        // state.
        m_world.game().setStatebeforeDeviceChecking(GameResourceState(switchTo));
        // Scene 0 shows nothing and feeds nothing: wait out the reply instead.
        if (switchTo == GameResourceState::ResourceFetching) {
            // Well above the 300 ms by which failure() delays the reply. True then means only that
            // the time has passed; the caller has to check that nothing happened.
            QTest::qWait(2500);
            return true;
        }
    }
    return QTest::qWaitFor([this] { return ended(); }, 30000);
}

// Confirms the notice by emitting its signal directly, without a mouse click, then delivers
// deletions and queued calls so the caller can check the resulting event at once. A failed QVERIFY
// here leaves only this helper, not the calling test.
void TestRequestSourceManifest::closeNotice(const QString &name)
{
    auto *dialog = qobject_cast<KiteSmallInformationDialog *>(ModalDialogDriver::findDialog(name));
    QVERIFY(dialog);
    emit dialog->sButtonYesClicked();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// ---- Reading the manifest ----

void TestRequestSourceManifest::readManifest_data()
{
    QTest::addColumn<QJsonObject>("manifest");
    QTest::addColumn<QString>("strategy");
    QTest::addColumn<QStringList>("chunks");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("deleted");
    QTest::addColumn<qint64>("totalBytes");

    // The expected file list also fixes the order: added files come before modified ones, so
    // Bin/new.dll precedes Bin/game.exe.
    QTest::newRow("delta form") << deltaManifest() << "INCREMENTAL" << QStringList{"c.7z.001", "c.7z.002"}
                                << QStringList{"Bin/new.dll", "Bin/game.exe"} << QStringList{"Old/x.pak"}
                                << 50 * kMiB;
    // With INCREMENTAL only delta_zip is read; there is no fallback to full_package, so the result
    // is empty.
    QTest::newRow("INCREMENTAL with only the full form")
        << fullManifest({chunk("pkg/c.7z.001", 10)}) << "INCREMENTAL" << QStringList() << QStringList()
        << QStringList() << qint64(0);
    // Lower-case "incremental" does not count as INCREMENTAL, so the comparison is case-sensitive.
    // Of three chunk entries the empty object is dropped, while the entry with an explicitly empty
    // name stays, giving two names and 10 bytes in total.
    QTest::newRow("another strategy reads the full form")
        << fullManifest({chunk("pkg/c.7z.001", 10), QJsonObject(), chunk("", 0, "")}) << "incremental"
        << QStringList{"c.7z.001", ""} << QStringList{"Bin/game.exe"} << QStringList() << qint64(10);
    QTest::newRow("full form without chunks") << fullManifest({}) << "FULL" << QStringList() << QStringList()
                                              << QStringList() << qint64(0);
}

void TestRequestSourceManifest::readManifest()
{
    QFETCH(QJsonObject, manifest);
    QFETCH(QString, strategy);
    QFETCH(QStringList, chunks);
    QFETCH(QStringList, files);
    QFETCH(QStringList, deleted);
    QFETCH(qint64, totalBytes);
    const NxSDKRequestSourceInfo::PackageManifest read =
        NxSDKRequestSourceInfo::readPackageManifest(manifest, strategy, kTrace);
    QCOMPARE(chunkNames(read.info), chunks);
    QStringList filePaths;
    for (const NxSDKMainFile &file : read.info.mainFiles)
        filePaths << file.file_path;
    QCOMPARE(filePaths, files);
    QStringList deletedPaths;
    for (const DeletedFileEntry &entry : read.deleted)
        deletedPaths << entry.file_path;
    QCOMPARE(deletedPaths, deleted);
    QCOMPARE(read.info.totalBytes, totalBytes);
    // The first chunk's name is kept apart from the list and must agree with it, or be empty when
    // there are no chunks.
    QCOMPARE(read.info.firstChunkName, chunks.isEmpty() ? QString() : chunks.first());
}

// The same manifest is opened once as plain JSON and once in its encrypted wrapping. The last
// comparison with the source object is needed because two equally wrong results, such as two empty
// objects, would still match each other.
void TestRequestSourceManifest::wrappedEqualsPlain()
{
    QJsonObject plain;
    QVERIFY(NxSDKRequestSourceInfo::openPackageManifest(QJsonDocument(deltaManifest()).toJson(), &plain, kTrace));
    QJsonObject unwrapped;
    QVERIFY(NxSDKRequestSourceInfo::openPackageManifest(ContentWorld::wrapped(deltaManifest()), &unwrapped, kTrace));
    QCOMPARE(unwrapped, plain);
    QCOMPARE(plain, deltaManifest());
}

void TestRequestSourceManifest::chunkNameFromUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("name");
    QTest::newRow("slashes") << "a/b/c.7z.001" << "c.7z.001";
    QTest::newRow("backslashes") << "a\\b\\c.7z.001" << "c.7z.001";
    QTest::newRow("no separator") << "c.7z.001" << "c.7z.001";
}

// chunk() gets no filename here, so the key is missing and the name is whatever follows the last
// slash or backslash of the url: "a/b/c.7z.001" gives "c.7z.001".
void TestRequestSourceManifest::chunkNameFromUrl()
{
    QFETCH(QString, url);
    QFETCH(QString, name);
    const auto read = NxSDKRequestSourceInfo::readPackageManifest(fullManifest({chunk(url, 1)}), "FULL", kTrace);
    QCOMPARE(chunkNames(read.info), QStringList{name});
}

// ---- The manifest download of a click ----

void TestRequestSourceManifest::failure_data()
{
    QTest::addColumn<int>("switchTo"); // -1: stay in scene 2
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("body");
    // code is the number shown negated in brackets at the end of the notice, so 221 appears as
    // "(-221)". event is what the game receives after the notice is confirmed; 0 means that
    // neither notice nor event is expected.
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("event");

    const int startGame = GameResourceState::StartGame;
    // For a refused download the event depends on the state at the time of the reply: 11 after the
    // switch to StartGame, 10 when the state stays at UpdateGame.
    QTest::newRow("403, scene 1") << startGame << "403" << "Download_url_error" << 221 << 11;
    QTest::newRow("403, scene 2") << -1 << "403" << "Download_url_error" << 221 << 10;
    QTest::newRow("MD5 differs") << -1 << "md5" << "Please check network and then retry" << 7 << 10;
    QTest::newRow("refused port") << -1 << "refused" << "Please check network and then retry" << 21 << 10;
    QTest::newRow("scene 0") << int(GameResourceState::ResourceFetching) << "403" << "" << 0 << 0;
    QTest::newRow("not JSON") << -1 << "text" << "Please check network and then retry" << 3 << 10;
    // Unlike the 403 row, an unreadable manifest ends in event 10 even after the switch to
    // StartGame.
    QTest::newRow("not JSON, scene 1") << startGame << "text" << "Please check network and then retry" << 3 << 10;
    QTest::newRow("empty object") << -1 << "{}" << "Please check network and then retry" << 3 << 10;
    QTest::newRow("undecryptable") << -1 << "undecryptable" << "Please check network and then retry" << 3 << 10;
    QTest::newRow("decrypted not an object") << -1 << "array" << "Please check network and then retry" << 3 << 10;
}

void TestRequestSourceManifest::failure()
{
    QFETCH(int, switchTo);
    QFETCH(QString, cause);
    QFETCH(QString, body);
    QFETCH(int, code);
    QFETCH(int, event);
    // Starts from a good manifest and replaces it only for causes that lie in the content. For
    // 403, md5 and refused the file stays valid, so nothing but the named cause can make the row
    // fail.
    QByteArray file = ContentWorld::wrapped(deltaManifest());
    if (cause == "text")
        file = "<html>no manifest</html>";
    else if (cause == "{}")
        file = "{}";
    else if (cause == "undecryptable")
        file = "{\"encryptData\":\"AAECAwQFBgcICQoLDA0O\"}";
    else if (cause == "array")
        file = QJsonDocument(QJsonObject{{"encryptData", ContentWorld::encrypted("[1]")}}).toJson();
    QVERIFY(TestEnvironment::writeFile(m_env.path("cdn/m/manifest_encrypt.json"), file));
    QJsonObject rules;
    if (cause == "403")
        rules.insert("/m/manifest_encrypt.json", QJsonObject{{"status", 403}, {"delay_ms", 300}});
    else if (switchTo >= 0)
        rules.insert("/m/manifest_encrypt.json", QJsonObject{{"delay_ms", 300}});
    m_world.host().setRules(rules);
    QString host = origin();
    if (cause == "refused")
        host = QStringLiteral("http://127.0.0.1:%1").arg(ContentWorld::closedPort());
    const QString md5 = cause == "md5" ? QStringLiteral("00112233445566778899aabbccddeeff") : QString();
    QVERIFY(click(GameResourceState::UpdateGame, clickData({host}, "INCREMENTAL", md5), switchTo));

    auto *dialog = qobject_cast<KiteSmallInformationDialog *>(ModalDialogDriver::findDialog(kFailedDialog));
    if (event == 0) {
        QVERIFY(!dialog);
        QVERIFY(m_world.game().events().isEmpty());
        QCOMPARE(m_fetched->size(), 0);
        return;
    }
    QVERIFY(dialog);
    // The event must wait for the user: none while the notice is open, exactly one after
    // closeNotice().
    QVERIFY(m_world.game().events().isEmpty());
    const QString text = dialog->GetTextBrowser()->toPlainText();
    // Only the first eight characters of the translated text are compared; the code at the end is
    // checked separately.
    QVERIFY2(text.startsWith(TranslationManager::instance()->translate(body, QStringLiteral("Global")).left(8)),
             qPrintable(text));
    QVERIFY2(text.endsWith(QStringLiteral("(-%1)").arg(code)), qPrintable(text));
    closeNotice(kFailedDialog);
    QCOMPARE(m_world.game().events(), QList<int>{event});
    QCOMPARE(m_fetched->size(), 0);
}

// The reported size is in whole MiB, rounded down: 5000000000 / 1048576 is about 4768.4, hence
// 4768. The version is that of the installed game, 1.9.0, not the offered 2.0.0.
void TestRequestSourceManifest::updateStartEvent()
{
    QVERIFY(TestEnvironment::writeFile(m_env.path("cdn/m/manifest_encrypt.json"),
                                       ContentWorld::wrapped(fullManifest({chunk("pkg/a/b/c.7z.001", 5000000000)}))));
    FakeGameStateSource::State state;
    state.curGamePackageVersion = QStringLiteral("1.9.0");
    m_world.game().setState(state);
    QVERIFY(click(GameResourceState::UpdateGame, clickData({origin()}, "FULL", QString())));
    bool found = false;
    for (const RecordingEventSink::Event &event : m_sink->events()) {
        if (event.params.value("sub_category").toString() == QLatin1String("update_start")) {
            QCOMPARE(event.params.value("size").toLongLong(), qint64(4768));
            QCOMPARE(event.params.value("game_version").toString(), QStringLiteral("1.9.0"));
            found = true;
        }
    }
    // Without this the test would pass when no update_start event was recorded, as the comparisons
    // in the loop would not run.
    QVERIFY(found);
}

void TestRequestSourceManifest::preparation_data()
{
    QTest::addColumn<QJsonObject>("manifest");
    QTest::addColumn<qint64>("freeBytes");
    QTest::addColumn<int>("clicked");
    QTest::addColumn<QJsonObject>("rules");
    QTest::addColumn<QString>("outcome"); // "start", "space", "manifest" (the bad-manifest notice)
    QTest::addColumn<bool>("resumeMajor");

    const QJsonObject fifty = fullManifest({chunk("pkg/a/b/c.7z.001", 50 * kMiB)});
    const int update = GameResourceState::UpdateGame;
    // Together with the 106 MiB row this brackets the space needed for a 50 MiB package: 100 MiB,
    // exactly twice the size, is refused, while 106 MiB is enough.
    QTest::newRow("too little space") << fifty << 100 * kMiB << update << QJsonObject() << "space" << true;
    // Continuing a download skips the space check, so the same 100 MiB that stopped the update now
    // lets it start.
    QTest::newRow("too little space, continuing") << fifty << 100 * kMiB << int(GameResourceState::GameDownloadContinue)
                                                  << QJsonObject() << "start" << true;
    QTest::newRow("enough space") << fifty << 106 * kMiB << update << QJsonObject() << "start" << true;
    QTest::newRow("no chunks: nothing probed") << fullManifest({}) << 0 * kMiB << update << QJsonObject() << "start"
                                               << true;
    // A host that ignores ranges does not prevent the start; it only clears the flag for resuming
    // the main package.
    QTest::newRow("ranges refused") << fifty << 1000 * kMiB << update
                                    << QJsonObject{{"/pkg/a/b/c.7z.001", QJsonObject{{"ignore_ranges", true}}}}
                                    << "start" << false;

    // Sizes and names from the manifest that no download may be started on.
    const qint64 free = 1000 * 1024 * kMiB;
    const QString c = QStringLiteral("pkg/a/b/c.7z.001");
    // 5e18 itself fits a qint64, whose maximum is about 9.22e18, but twice that does not. The size
    // is therefore valid and the outcome is the space error, not the manifest notice.
    QTest::newRow("a chunk of 5e18 bytes: its need does not fit")
        << fullManifest({chunk(c, 5e18)}) << free << update << QJsonObject() << "space" << true;
    // 9223372036854774784 is 2^63 - 1024, the largest double below 2^63. Each chunk fits a qint64
    // alone, but their sum does not.
    QTest::newRow("two chunks that overflow together")
        << fullManifest({chunk(c, 9223372036854774784.0), chunk("pkg/c.7z.002", 9223372036854774784.0)}) << free
        << update << QJsonObject() << "manifest" << true;
    QTest::newRow("a negative chunk") << fullManifest({chunk(c, 50 * kMiB), chunk("pkg/c.7z.002", -9e18)}) << free
                                      << update << QJsonObject() << "manifest" << true;
    // Chunks whose sizes add up to zero are refused, whereas a manifest without any chunks is
    // allowed to start.
    QTest::newRow("all sizes zero") << fullManifest({chunk(c, 0), chunk("pkg/c.7z.002", 0)}) << free << update
                                    << QJsonObject() << "manifest" << true;
    QTest::newRow("a chunk of 1e30 bytes") << fullManifest({chunk(c, 1e30)}) << free << update << QJsonObject()
                                           << "manifest" << true;
    // Continuing leaves out the space check but not the check of the manifest's sizes.
    QTest::newRow("a chunk of 1e30 bytes, continuing") << fullManifest({chunk(c, 1e30)}) << free
                                                       << int(GameResourceState::GameDownloadContinue)
                                                       << QJsonObject() << "manifest" << true;
    QTest::newRow("a fractional size") << fullManifest({chunk(c, 1.5)}) << free << update << QJsonObject()
                                       << "manifest" << true;
    // Names the chunks would be saved under, outside the download folder.
    QTest::newRow("a chunk name with ../") << fullManifest({chunk(c, 10, "../../evil.7z.001")}) << free << update
                                           << QJsonObject() << "manifest" << true;
    QTest::newRow("an absolute chunk name") << fullManifest({chunk(c, 10, "/tmp/evil.7z.001")}) << free << update
                                            << QJsonObject() << "manifest" << true;
}

// Repeats the steps of click() with its own waits, because the space error is a modal dialog that
// ended() does not look for.
void TestRequestSourceManifest::preparation()
{
    QFETCH(QJsonObject, manifest);
    QFETCH(qint64, freeBytes);
    QFETCH(int, clicked);
    QFETCH(QJsonObject, rules);
    QFETCH(QString, outcome);
    QFETCH(bool, resumeMajor);
    qputenv("VELDMARK_FREE_BYTES", QByteArray::number(freeBytes));
    m_world.host().setRules(rules);
    QVERIFY(TestEnvironment::writeFile(m_env.path("cdn/m/manifest_encrypt.json"), ContentWorld::wrapped(manifest)));
    // The error notice is modal: it is closed from inside its exec().
    ModalDialogDriver driver(kErrorDialog, 30000);
    driver.click(QStringLiteral("dialog_default_buttons_default_yes_"));
    // The driver has to run before the fetch starts, as exec() would hold up the test's own code.
    // It is started only for rows that expect the error.
    if (outcome == "space")
        driver.start();
    // The trailing slash differs from the other click tests and checks that host and manifest path
    // are still joined to a working address.
    const QString host = origin() + "/";
    m_world.game().setStatebeforeDeviceChecking(GameResourceState(clicked));
    m_world.game().setGameResourceState(GameResourceState::ResourceFetching);
    m_world.game().clearEvents();
    QVERIFY(m_world.server().script({{"path", kGameDataPath}, {"payload", clickData({host}, "FULL", QString())}}));
    m_client->FetchingGameResourceV6(kTrace);
    if (outcome == "manifest") {
        QVERIFY(QTest::qWaitFor([&] { return ModalDialogDriver::findDialog(kFailedDialog) != nullptr; }, 30000));
        auto *dialog = qobject_cast<KiteSmallInformationDialog *>(ModalDialogDriver::findDialog(kFailedDialog));
        QVERIFY(dialog);
        const QString text = dialog->GetTextBrowser()->toPlainText();
        QVERIFY2(text.endsWith(QStringLiteral("(-3)")), qPrintable(text));
        QVERIFY(m_world.game().events().isEmpty());
        closeNotice(kFailedDialog);
        QCOMPARE(m_world.game().events(), QList<int>{10});
        // Lets late workers and queued signals finish first; otherwise the count of zero could be
        // read before an unwanted signal arrives.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(m_fetched->size(), 0);
        // Nothing of the refused list is kept for a later press.
        QVERIFY(m_client->getGameDataInfo().downloadInfo.chunks.isEmpty());
        return;
    }
    QVERIFY(QTest::qWaitFor([&] { return !m_world.game().events().isEmpty(); }, 30000));
    if (outcome == "space") {
        QVERIFY2(driver.finished(), qPrintable(driver.failure()));
        QCOMPARE(m_world.game().events(), QList<int>{10});
        QCOMPARE(m_fetched->size(), 0);
        return;
    }
    QCOMPARE(m_world.game().events(), QList<int>{8});
    // The signal may come after the game's event, so it gets a wait of its own.
    QVERIFY(QTest::qWaitFor([&] { return m_fetched->size() == 1; }, 5000));
    QCOMPARE(m_fetched->first().at(0).toInt(), 2);
    QCOMPARE(m_fetched->first().at(2).toString(), kTrace);
    QCOMPARE(m_client->supportResumeMajor(), resumeMajor);
    // No pak host: its flag keeps its value.
    QVERIFY(m_client->supportResumePak());
}

void TestRequestSourceManifest::signingEmptyAddress()
{
    // A signing host whose service gives one of the two chunks an empty address.
    QVERIFY(TestEnvironment::writeFile(
        m_env.path("cdn/m/manifest_encrypt.json"),
        ContentWorld::wrapped(fullManifest({chunk("/pkg/a/b/c.7z.001", 10), chunk("/pkg/c.7z.002", 10)}))));
    // Only /pkg/c.7z.002 is given an empty address. One unusable address is enough to fail the
    // whole click, so no download starts with the remaining chunk.
    QVERIFY(m_world.server().script({{"path", "/v3/api/cdn/auth/getSignedUrl"}, {"signed", QJsonObject{{"/pkg/c.7z.002", ""}}}}));
    // The manifest itself comes from the unmarked name, the chunks are signed for the marked one.
    QJsonObject data = clickData({origin("localhost")}, "FULL", QString());
    data.insert("diffManifest", QJsonObject{{"manifestFileUrl", origin() + "/m/manifest.json"}});
    QVERIFY(click(GameResourceState::UpdateGame, data));
    auto *dialog = qobject_cast<KiteSmallInformationDialog *>(ModalDialogDriver::findDialog(kSignFailedDialog));
    QVERIFY(dialog);
    QVERIFY(dialog->GetTextBrowser()->toPlainText().endsWith(QStringLiteral("(-3)")));
    QVERIFY(m_world.game().events().isEmpty());
    closeNotice(kSignFailedDialog);
    // The event is given up to five seconds after closing instead of being expected at once as in
    // failure().
    QVERIFY(QTest::qWaitFor([&] { return !m_world.game().events().isEmpty(); }, 5000));
    QCOMPARE(m_world.game().events(), QList<int>{10});
}

void TestRequestSourceManifest::endToEnd()
{
    // Two hosts, the faster one marked for signing; the manifest is held to its MD5.
    const QByteArray file = ContentWorld::wrapped(fullManifest({chunk("/pkg/a/b/c.7z.001", 4096)}));
    QVERIFY(TestEnvironment::writeFile(m_env.path("cdn/m/manifest_encrypt.json"), file));
    // With 3 against 40, localhost must win although it is second in the list, and it is also the
    // host marked for signing.
    m_client->setLatencyPinger([](const QString &host, int) { return host == QLatin1String("localhost") ? 3 : 40; });
    const QString marked = origin("localhost");
    QVERIFY(click(GameResourceState::UpdateGame, clickData({origin(), marked}, "FULL", md5Of(file))));
    QCOMPARE(m_world.game().events(), QList<int>{8});
    QVERIFY(QTest::qWaitFor([&] { return m_fetched->size() == 1; }, 5000));
    const FastestCdnMap hosts = m_fetched->first().at(1).value<FastestCdnMap>();
    // Each map entry holds the chosen origin first and its measured latency second.
    QCOMPARE(std::get<0>(hosts.at(CdnType::MainPackage)), marked);
    QCOMPARE(std::get<1>(hosts.at(CdnType::MainPackage)), 3);
    const GameDataInfo info = m_client->getGameDataInfo();
    QCOMPARE(info.downloadInfo.chunks.size(), 1);
    // The signed address replaces the chunk's url but stays relative to the host: the path
    // followed by "?sig=" and the signature for that path.
    QCOMPARE(info.downloadInfo.chunks.first().url,
             "/pkg/a/b/c.7z.001?sig=" + ContentWorld::signatureOf("/pkg/a/b/c.7z.001"));
    QVERIFY(m_client->supportResumeMajor());
}

QTEST_MAIN(TestRequestSourceManifest)
#include "tst_requestsource_manifest.moc"
