/*
 * Follows the launcher's device check on a fixture machine, from the request sent to a local
 * double of the launch server to the event fed into the game state source. Processor, adapter and
 * BIOS data come from a prepared system tree, while the login gate, advisory windows, BIOS layer
 * and event sink are recorders; useClient joins them into a new client for each data row. A test
 * either runs the whole check over the network or hands a plain result to analysisCheckGpuInfo,
 * which skips transport and envelope. Window, server, settings file and primary domains last for
 * the whole run, so init resets the stored BIOS state and the recorders. In the expected lists,
 * event 30 is DeviceValidCheckSucceed and 31 is DeviceValidCheckFailed.
 */
#include "Game/View/gamemenu/windowrequestsourcenotices.h"
#include "ModalDialogDriver.h"
#include "NetWork/LaunchDomainManager.h"
#include "NetWork/NxSDKRequestSourceInfo.h"
#include "Setting/NxSDKSetting.h"
#include "veldmaklauncher.h"

#include "KiteSmallInformationDialog.h"
#include "KiteStyleManager.h"
#include "KiteTextBrowser.h"
#include "commontool/CommonSDKTools.h"
#include "nxcrypto/NxCryptoLaunchManager.h"
#include "translation/TranslationManager.h"

#include "FakeGameStateSource.h"
#include "LaunchServerDouble.h"
#include "InfoFileLockHolder.h"
#include "LoopGapWatch.h"
#include "MessageLog.h"
#include "RecordingAdvisories.h"
#include "RecordingBiosLayerPage.h"
#include "RecordingEventSink.h"
#include "RecordingLoginGate.h"
#include "RecordingViewFactory.h"
#include "RequestSourceTestKit.h"
#include "SysRootFixture.h"
#include "TestEnvironment.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QtTest>

#include <limits>
#include <memory>

namespace {

const QString kPath = QStringLiteral("/api/v2/gpu/check");
const QString kGameDataPath = QStringLiteral("/api/v2/launch/getGameDataV7");
// The name by which ModalDialogDriver finds the notice, both to answer it and to show that none is
// open.
const QString kDialogName = QStringLiteral("GameControllerWidget");
// Handed into the checks and expected back at the login gate and on the fed events, which shows
// that it survives the whole path.
const QString kTraceId = QStringLiteral("fedcba9876543210fedcba9876543210");
const QString kGuide = QStringLiteral("https://guide.example.com/bios");

// A processor for which the BIOS step expects action. Its microcode 0x129 is below the 12B that
// the advisory names in biosStep.
const QByteArray kAffectedCpu = "processor\t: 0\nvendor_id\t: GenuineIntel\n"
                                "model name\t: 13th Gen Intel(R) Core(TM) i9-13900K\nmicrocode\t: 0x129\n\n";
// A processor the BIOS step leaves alone. init writes it before each row, so a test that needs the
// other one must write it itself.
const QByteArray kPlainCpu = "processor\t: 0\nvendor_id\t: AuthenticAMD\n"
                             "model name\t: AMD Ryzen 7 7700X 8-Core Processor\nmicrocode\t: 0xa601203\n\n";

QJsonObject script(const QJsonObject &fields)
{
    QJsonObject script = fields;
    // Inserted last, so it replaces a path the caller may have put into the fields.
    script.insert("path", kPath);
    return script;
}

QJsonObject payloadScript(const QJsonValue &payload, const QJsonObject &more = {})
{
    QJsonObject fields = more;
    // The payload is the result before the double puts it into its envelope. Entries in more stand
    // beside it, such as tov, which makes the envelope faulty.
    fields.insert("payload", payload);
    return script(fields);
}

QString compact(const QJsonObject &object)
{
    // QJsonObject keeps its keys sorted, so comparing a sent body with this form also requires
    // that it was sent with sorted keys and without blanks.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Every label text of the window, joined.
QString labelTexts(QWidget *window)
{
    QStringList texts;
    // findChildren also descends into nested widgets. The order follows the widget tree, so
    // callers look for a title with contains and not at a fixed place.
    for (QLabel *label : window->findChildren<QLabel *>())
        texts.append(label->text());
    return texts.join(QLatin1Char('|'));
}

// The value of key in a settings file of one-key objects.
QJsonValue storedValue(const QString &file, const QString &key)
{
    // The file is an array of objects, and the first one that has the key wins.
    for (const QJsonValue &item : CommonSDKTools::loadJsonFromFile(file)) {
        if (item.toObject().contains(key))
            return item.toObject().value(key);
    }
    // Undefined marks an absent key. Its toBool() is false, just like a stored false.
    return QJsonValue::Undefined;
}

// A client whose game data holds a package description of the size the test sets.
class SizedClient : public NxSDKRequestSourceInfo
{
public:
    using NxSDKRequestSourceInfo::NxSDKRequestSourceInfo;

    // Means that the game data is left as it is. The smallest 64-bit value is used as the mark
    // because 0 and other negative numbers must remain usable as package sizes.
    static constexpr qint64 kUnset = std::numeric_limits<qint64>::min();

    void setPackageBytes(qint64 bytes) { m_packageBytes = bytes; }
    // Overrides a virtual method, so the client's own free-space check sees the replaced total
    // while the rest of the game data stays as the base class gives it.
    GameDataInfo getGameDataInfo() const override
    {
        GameDataInfo info = NxSDKRequestSourceInfo::getGameDataInfo();
        if (m_packageBytes != kUnset)
            info.downloadInfo.totalBytes = m_packageBytes;
        return info;
    }

private:
    qint64 m_packageBytes = kUnset;
};

} // namespace

// The device check against the double's launch server, on a fixture machine, with the
// recording state machine, login gate, advisory windows and home-page layer.
class TestRequestSourceDeviceCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void outcome_data();
    void outcome();
    void answerBehindAHeldStateWrite_data();
    void answerBehindAHeldStateWrite();
    void envelopeFailure();
    void requestRecord();
    void passPath_data();
    void passPath();
    void staleResult();
    void duplicateResult();
    void advisoryOncePerRun();
    void biosStep_data();
    void biosStep();
    void biosLayerClosedStaysClosed();
    void unaffectedClearsStoredFailure();
    void restore_data();
    void restore();
    void refreshAnswer_data();
    void refreshAnswer();
    void gpuTip_data();
    void gpuTip();
    void gpuTipDismissedOnce();
    void withoutMainWindow();
    void spaceCheck_data();
    void spaceCheck();
    void withoutSpaceCheckNothingIsMeasured();

private:
    void makeMachine();
    void addAdapter(int card, const QString &address, const QByteArray &device, const QString &driver,
                    const QByteArray &version);
    void useClient(LaunchDomainManager &domains, NxCrypto &crypto);
    // Runs the check and waits until the state machine was fed; the modal notice, if any, is
    // read and closed from inside its exec().
    QString runCheck(bool spaceCheck, int tip, const QJsonObject &script, bool expectDialog);
    void setChecking(GameResourceState clicked);
    void storeFailure(bool failed, const QString &url, const QString &lang);

    TestEnvironment m_env;
    std::unique_ptr<SysRootFixture> m_sys;
    LaunchServerDouble m_server;
    std::unique_ptr<LaunchDomainManager> m_domains;
    // Used by tests that need addresses or a state file of their own. The client takes its domains
    // by reference, so this must outlive the client built on it.
    std::unique_ptr<LaunchDomainManager> m_otherDomains;
    std::unique_ptr<VeldmakLauncher> m_window;
    std::unique_ptr<NxSDKSetting> m_settings;
    std::shared_ptr<FakeGameStateSource> m_game;
    std::shared_ptr<RecordingLoginGate> m_gate;
    std::unique_ptr<RecordingEventSink> m_sink;
    RecordingAdvisories m_advisories;
    RecordingBiosLayerPage m_layer;
    // Holds plain pointers to the settings, advisories and layer above, and is therefore the first
    // thing that cleanup and useClient destroy.
    std::unique_ptr<SizedClient> m_client;
};

void TestRequestSourceDeviceCheck::initTestCase()
{
    // The machine first: the adapter list is read once per process.
    m_sys = std::make_unique<SysRootFixture>(m_env.path(QStringLiteral("sysroot")));
    makeMachine();
    m_sink = std::make_unique<RecordingEventSink>();
    QVERIFY2(m_server.startSealed(m_env), qPrintable(m_server.errorText()));
    // requestRecord expects this value in the sdk-udid header.
    CommonSDKTools::initUdid(QStringLiteral("udid-devicecheck-test"));
    // The English texts are loaded before the window is built, because the tests compare notices
    // word for word.
    QVERIFY(TranslationManager::instance()->init(QStringLiteral("en_US"), QString()));
    kite_components::KiteStyleManager::Instance()->SetCurrentLang(QStringLiteral("en_US"));
    // Comes after startSealed, since the double can name its address only once it is listening.
    m_domains = m_server.primaryDomains(m_env);
    qputenv("VELDMARK_PROGRAM_DIR", QFile::encodeName(m_env.path(QStringLiteral("program"))));
    m_window = std::make_unique<VeldmakLauncher>(QStringLiteral("en_US"), nullptr,
                                                 std::make_shared<RecordingViewFactory>());
    m_window->show();
    // The notices are modal dialogs over this window, so it has to be on screen before the first
    // check.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // One settings file for the run. Tests also read it directly with storedValue to see what was
    // really written.
    m_settings = std::make_unique<NxSDKSetting>(m_env.path(QStringLiteral("app.conf.dat")));
}

void TestRequestSourceDeviceCheck::cleanupTestCase()
{
    m_window.reset();
    m_sink.reset();
    m_sys.reset();
}

void TestRequestSourceDeviceCheck::makeMachine()
{
    m_sys->write(QStringLiteral("/proc/cpuinfo"), kPlainCpu);
    m_sys->setBios("Fixture Inc.", "1.23", "05/06/2024");
    m_sys->setFirmware(SysRootFixture::Firmware::Uefi);
    // The first figure is the total memory in KiB: 16777216 / 1024 = 16384, which requestRecord
    // expects as "16384M".
    m_sys->setMemInfo(16777216, 8388608, 20000000, 1000000);
    // In this format a vendor starts at the margin and its devices follow after a tab. The ids
    // 1234, 0500 and 0600 are those given to addAdapter, and the names are the models that the tip
    // and request tests expect.
    m_sys->write(QStringLiteral("/usr/share/misc/pci.ids"),
                 "1234  Example Corp\n\t0500  Example VX 500 Graphics\n\t0600  Example RX 60\n");
    // The order counts: requestRecord expects this adapter first, and the driver tip falls back to
    // it when the server names no model.
    addAdapter(0, QStringLiteral("0000:01:00.0"), "0x0500", QStringLiteral("vxdrv"), "31.0.15.3623");
    addAdapter(1, QStringLiteral("0000:02:00.0"), "0x0600", QStringLiteral("rxdrv"), "2.5.1");
}

void TestRequestSourceDeviceCheck::addAdapter(int card, const QString &address, const QByteArray &device,
                                              const QString &driver, const QByteArray &version)
{
    const QString folder = QStringLiteral("/sys/bus/pci/devices/") + address;
    m_sys->write(folder + QStringLiteral("/class"), "0x030000\n");
    m_sys->write(folder + QStringLiteral("/vendor"), "0x1234\n");
    m_sys->write(folder + QStringLiteral("/device"), device + '\n');
    m_sys->write(folder + QStringLiteral("/enable"), "1\n");
    // The version isn't stored with the device: the driver link made below names the driver, and
    // the driver's module folder holds the version.
    m_sys->write(QStringLiteral("/sys/module/") + driver + QStringLiteral("/version"), version + '\n');
    const QString drivers = m_sys->path(QStringLiteral("/sys/bus/pci/drivers/") + driver);
    QDir().mkpath(drivers);
    // QFile::link takes the existing path first and the link second, and doesn't create the link's
    // folder; the writes above have made it. A failed QVERIFY marks the test as failed but returns
    // from this helper only, so makeMachine goes on.
    QVERIFY(QFile::link(drivers, m_sys->path(folder + QStringLiteral("/driver"))));
    const QString cardFolder = m_sys->path(QStringLiteral("/sys/class/drm/card%1").arg(card));
    QDir().mkpath(cardFolder);
    // Leads from the graphics card's entry back to the PCI device, which ties the card number to
    // the address.
    QVERIFY(QFile::link(m_sys->path(folder), cardFolder + QStringLiteral("/device")));
}

void TestRequestSourceDeviceCheck::init()
{
    // Restored for each row because several tests put the affected processor here. They do so
    // after the client is built and still see an effect, so this file, unlike the adapter list, is
    // read again later.
    m_sys->write(QStringLiteral("/proc/cpuinfo"), kPlainCpu);
    m_game = std::make_shared<FakeGameStateSource>();
    // A result is accepted only in this state; staleResult shows what happens in another.
    m_game->setGameResourceState(DeviceValidChecking);
    GameStateSource::install(m_game);
    m_gate = std::make_shared<RecordingLoginGate>();
    LoginStateSource::install(m_gate);
    m_settings->setLanguage(QStringLiteral("en_US"));
    // Removes a failure stored by an earlier test, which would otherwise make biosStep treat a new
    // failure as a known one.
    m_settings->setBiosCheckState(false, QString(), QString());
    m_advisories.clear();
    // When not held, an advisory is answered at once and the check runs on; tests that look at the
    // time in between switch this on.
    m_advisories.setHeld(false);
    m_layer.clear();
    m_sink->clear();
    // Comes after the game source has been created, because the client is given m_game and would
    // otherwise keep the one from the previous row.
    useClient(*m_domains, NxCryptoLaunchManager::instance());
    // A free-space figure set by spaceCheck would otherwise still hold in the tests after it.
    qunsetenv("VELDMARK_FREE_BYTES");
}

void TestRequestSourceDeviceCheck::cleanup()
{
    // The client goes before the domains it refers to and before the sources are uninstalled.
    m_client.reset();
    m_otherDomains.reset();
    LoginStateSource::install(nullptr);
    GameStateSource::install(nullptr);
    qunsetenv("VELDMARK_FREE_BYTES");
}

void TestRequestSourceDeviceCheck::useClient(LaunchDomainManager &domains, NxCrypto &crypto)
{
    // Destroyed before its successor is built, so two clients never write to the same recorders.
    m_client.reset();
    NxSDKRequestSourceInfo::Collaborators collaborators;
    collaborators.settings = m_settings.get();
    collaborators.advisories = &m_advisories;
    collaborators.biosLayer = &m_layer;
    m_client = std::make_unique<SizedClient>(domains, crypto, collaborators);
    // One fake fills both parts, so the state a test sets and the events it reads belong to the
    // same object.
    m_client->SetGameState(m_game, m_game);
    // Real notices over the shared window, not recorders, which is why tests that expect one need
    // ModalDialogDriver to close it.
    m_client->SetNotices(std::make_shared<WindowRequestSourceNotices>(m_window.get()));
}

// Returns what the notice said as "labels // text", or an empty string if none was expected.
// Failures come back as text too, because QVERIFY can't be used in a function that returns a
// value; the callers' comparisons then show that text.
QString TestRequestSourceDeviceCheck::runCheck(bool spaceCheck, int tip, const QJsonObject &script,
                                               bool expectDialog)
{
    // An empty script leaves the double as it is, for rows in which no request should reach it.
    if (!script.isEmpty() && !m_server.script(script))
        return QStringLiteral("script refused");
    QString seen;
    ModalDialogDriver driver(kDialogName, 30000);
    // The text is read before the click, since the dialog may be gone after it. Callers look for
    // the title with contains and for the body with endsWith.
    driver.then([&seen](QWidget *dialog) {
        auto *notice = qobject_cast<kite_components::KiteSmallInformationDialog *>(dialog);
        seen = labelTexts(dialog) + QStringLiteral(" // ")
               + (notice && notice->GetTextBrowser() ? notice->GetTextBrowser()->toPlainText() : QString());
    });
    driver.click(QStringLiteral("dialog_default_buttons_default_yes_"));
    // The driver must be running before the check starts: the notice blocks inside exec() until
    // its button is pressed.
    if (expectDialog)
        driver.start();
    // Emptied just before the check, so that the reports counted afterwards are those of this
    // check.
    m_sink->clear();
    m_client->checkDeviceValid(spaceCheck, tip, kTraceId);
    // Relies on an empty event list at the start, which init provides with a new fake. A second
    // call in the same test would find the earlier event and return at once.
    if (!QTest::qWaitFor([this] { return !m_game->events().isEmpty(); }, 30000))
        return QStringLiteral("no event fed");
    if (expectDialog && !driver.finished())
        return QStringLiteral("dialog: ") + driver.failure();
    return seen;
}

void TestRequestSourceDeviceCheck::setChecking(GameResourceState clicked)
{
    // The clicked state is kept separately because the check itself replaces the current one. It
    // decides the action name given to the login gate, as passPath shows.
    m_game->setStatebeforeDeviceChecking(clicked);
    m_game->setGameResourceState(DeviceValidChecking);
}

void TestRequestSourceDeviceCheck::storeFailure(bool failed, const QString &url, const QString &lang)
{
    m_settings->setBiosCheckState(failed, url, lang);
}

// ---- The reply ----

void TestRequestSourceDeviceCheck::outcome_data()
{
    QTest::addColumn<QString>("kind"); // "refused", "backup" (a port of its own) or "" (primary)
    QTest::addColumn<QJsonObject>("script");
    QTest::addColumn<QString>("title"); // empty: no dialog
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("code"); // -1: no callback report
    // Qt's own error number. Rows with -1 require that the report has no such field at all, not
    // that it is 0.
    QTest::addColumn<int>("qtCode"); // -1: none
    QTest::addColumn<int>("event");

    // The keys' English texts.
    const QString failed = QStringLiteral("Failed to retrieve the configuration");
    const QString network = QStringLiteral("Please check your network and try again");
    const QString support = QStringLiteral("Please try again later or contact support.");
    // The port is closed, so nothing answers: qt_code 1 is Qt's ConnectionRefusedError. The next
    // row's 2 is RemoteHostClosedError; both share callback code 96, and only the number in the
    // notice tells them apart for the user.
    QTest::newRow("refused port") << "refused" << QJsonObject() << failed << network + "(-21)" << 96 << 1 << 31;
    // Qt sends again by itself when a kept-alive connection closes under it: every try dropped.
    QTest::newRow("dropped connection") << "backup" << script({{"drop", true}, {"times", 10}, {"port", m_server.backupPort()}})
                                        << failed << network + "(-22)" << 96 << 2 << 31;
    // From here on the transport works, so no row expects a qt_code.
    QTest::newRow("body not JSON") << "" << script({{"body", "<html>busy</html>"}}) << failed << support + "(-3)"
                                   << 97 << -1 << 31;
    // The server's code 7 goes into the callback report, while the notice ends in the fixed "(- 4
    // ) ", blanks included, and not in the server's message "busy".
    QTest::newRow("code 7") << "" << script({{"code", 7}, {"message", "busy"}}) << failed << support + "(- 4 ) " << 7
                            << -1 << 31;
    // A damaged envelope and a signature over another nonce are treated alike, with code 95. The
    // notice shows the same -3 as for a body that isn't JSON, which reports 97.
    QTest::newRow("undecryptable") << "" << payloadScript(QJsonObject{{"pass", true}}, {{"tov", "flip"}}) << failed
                                   << support + "(-3)" << 95 << -1 << 31;
    QTest::newRow("signed over another nonce")
        << "" << payloadScript(QJsonObject{{"pass", true}}, {{"tov", "other-nonce"}}) << failed << support + "(-3)"
        << 95 << -1 << 31;
    // The envelope opened, so the callback reports 0, but the content can't be parsed. The check
    // fails without a notice.
    QTest::newRow("result not JSON") << "" << payloadScript(QStringLiteral("not json")) << QString() << QString() << 0
                                     << -1 << 31;
    // A result without a boolean pass gets a notice of its own and still reports 0, as the request
    // itself succeeded. The string "true" in the next row is refused in the same way and not
    // converted.
    QTest::newRow("pass missing") << "" << payloadScript(QJsonObject{{"gpuPass", true}}) << QStringLiteral("Error")
                                  << "Invalid response. Please try again later." << 0 << -1 << 31;
    QTest::newRow("pass as a string") << "" << payloadScript(QJsonObject{{"pass", "true"}}) << QStringLiteral("Error")
                                      << "Invalid response. Please try again later." << 0 << -1 << 31;
    QTest::newRow("pass") << "" << payloadScript(QJsonObject{{"pass", true}, {"enableDriverCheck", false}})
                          << QString() << QString() << 0 << -1 << 30;
}

void TestRequestSourceDeviceCheck::outcome()
{
    QFETCH(QString, kind);
    QFETCH(QJsonObject, script);
    QFETCH(QString, title);
    QFETCH(QString, body);
    QFETCH(int, code);
    QFETCH(int, qtCode);
    QFETCH(int, event);
    if (kind == "refused" || kind == "backup") {
        const QString url = kind == "refused"
                                ? QStringLiteral("https://127.0.0.1:%1").arg(RequestSourceTestKit::closedLocalPort())
                                : m_server.backupUrl();
        // A domain manager and state file of their own keep what these failing addresses leave
        // behind out of m_domains, which the other tests share.
        m_otherDomains = std::make_unique<LaunchDomainManager>(url, QString(), m_env.path(QStringLiteral("other.json")),
                                                               [] { return QDateTime::currentMSecsSinceEpoch(); });
        // The domains are bound when the client is constructed, so a new client is needed to use
        // others.
        useClient(*m_otherDomains, NxCryptoLaunchManager::instance());
    }
    setChecking(StartGame);
    const QString seen = runCheck(false, RequestSourceClient::LowSpace, script, !title.isEmpty());
    if (title.isEmpty()) {
        QVERIFY2(seen.isEmpty(), qPrintable(seen));
    } else {
        QVERIFY2(seen.contains(title), qPrintable(seen));
        QVERIFY2(seen.endsWith(" // " + body), qPrintable(seen));
    }
    QCOMPARE(m_game->events(), QList<int>{event});
    QCOMPARE(m_game->fedEvents().first().traceId, kTraceId);
    // One report per check, even in the dropped row, where Qt may have sent the request more than
    // once.
    QCOMPARE(m_sink->eventsOfCategory("request").size(), 1);
    QCOMPARE(m_sink->eventsOfCategory("request").first().params.value("sub_category").toString(), QStringLiteral("checkgpu"));
    const QList<RecordingEventSink::Event> callbacks = m_sink->eventsOfCategory("request_callback");
    QCOMPARE(callbacks.size(), 1);
    QCOMPARE(callbacks.first().params.value("sub_category").toString(), QStringLiteral("checkgpu"));
    QCOMPARE(callbacks.first().params.value("code").toInt(), code);
    QCOMPARE(callbacks.first().params.contains("qt_code"), qtCode >= 0);
    if (qtCode >= 0)
        QCOMPARE(callbacks.first().params.value("qt_code").toInt(), qtCode);
}

void TestRequestSourceDeviceCheck::answerBehindAHeldStateWrite_data()
{
    QTest::addColumn<QJsonObject>("script");
    QTest::addColumn<QString>("body"); // the notice's text; empty: no notice
    QTest::addColumn<int>("event");
    const QString support = QStringLiteral("Please try again later or contact support.");
    // Expected here without a title, as this test reads just the text part of the notice.
    QTest::newRow("pass") << payloadScript(QJsonObject{{"pass", true}, {"enableDriverCheck", false}}) << QString()
                          << int(DeviceValidCheckSucceed);
    QTest::newRow("code 7") << script({{"code", 7}, {"message", "busy"}}) << support + "(- 4 ) "
                            << int(DeviceValidCheckFailed);
}

// With a backup address, as the launcher has, every answer the server gave rewrites the domain
// state. While another writer (a second launcher) holds the state file's lock, the GUI thread
// keeps turning and the answer waits; once the lock is free the check ends as it does at once.
void TestRequestSourceDeviceCheck::answerBehindAHeldStateWrite()
{
    QFETCH(QJsonObject, script);
    QFETCH(QString, body);
    QFETCH(int, event);
    const QString statePath = m_env.path(QStringLiteral("held/launch_domain_state.json"));
    InfoFileLockHolder holder;
    // The lock is taken before the domain manager and the client exist, so the state write caused
    // by the answer is sure to find it held.
    QVERIFY2(holder.hold(statePath), qPrintable(holder.errorText()));
    m_otherDomains = std::make_unique<LaunchDomainManager>(m_server.primaryUrl(), m_server.backupUrl(), statePath,
                                                           [] { return QDateTime::currentMSecsSinceEpoch(); });
    useClient(*m_otherDomains, NxCryptoLaunchManager::instance());
    setChecking(GetGame);
    QVERIFY(m_server.script(script));
    QString seen;
    ModalDialogDriver driver(kDialogName, 30000);
    driver.then([&seen](QWidget *dialog) {
        auto *notice = qobject_cast<kite_components::KiteSmallInformationDialog *>(dialog);
        seen = notice && notice->GetTextBrowser() ? notice->GetTextBrowser()->toPlainText() : QString();
    });
    // The driver gets its click before the check starts, since the notice appears much later, once
    // the lock has been released.
    driver.click(QStringLiteral("dialog_default_buttons_default_yes_"));
    if (!body.isEmpty())
        driver.start();

    const int before = m_server.received(kPath).size();
    // Started before the check, so that a standstill inside checkDeviceValid would be measured as
    // well.
    LoopGapWatch turns;
    turns.start();
    m_client->checkDeviceValid(false, RequestSourceClient::LowSpace, kTraceId);
    QTRY_VERIFY_WITH_TIMEOUT(m_server.received(kPath).size() > before, 30000);
    // The request has arrived, so the answer is on its way. This second gives it time to come back
    // and reach the locked state file.
    QTest::qWait(1000);
    // A GUI thread that waited for the lock itself would leave a gap far larger than this limit.
    QVERIFY2(turns.largestMs() < 500, qPrintable(QStringLiteral("the GUI thread stood still for %1 ms").arg(turns.largestMs())));
    // The answer may have no effect before the state is written: no event, and no question to the
    // login gate.
    QVERIFY(m_game->events().isEmpty());
    QVERIFY(m_gate->gateCalls().isEmpty());

    holder.release();
    QTRY_VERIFY_WITH_TIMEOUT(!m_game->events().isEmpty(), 30000);
    QCOMPARE(m_game->events(), QList<int>{event});
    QCOMPARE(m_game->fedEvents().first().traceId, kTraceId);
    // The two rows end differently: the failure shows its notice, while the pass asks the login
    // gate exactly once.
    if (!body.isEmpty()) {
        QVERIFY2(driver.finished(), qPrintable(driver.failure()));
        QCOMPARE(seen, body);
    } else {
        QCOMPARE(m_gate->gateCalls().size(), 1);
    }
    // Compared byte for byte. Any answer from the primary server, a refusal with code 7 included,
    // leaves it active and sets no time for staying on the backup.
    QCOMPARE(TestEnvironment::readFile(statePath), QByteArray(R"({"active":"primary","stickyUntilMs":0})"));
}

void TestRequestSourceDeviceCheck::envelopeFailure()
{
    // A crypto object without a key, so the request's envelope can't be made.
    RequestSourceTestKit::NoKeyCrypto noKey;
    useClient(*m_domains, noKey);
    setChecking(StartGame);
    const int before = m_server.received(kPath).size();
    m_client->checkDeviceValid(false, RequestSourceClient::LowSpace, kTraceId);
    // Read directly after the call, without waiting: the failure comes before anything is sent, so
    // it is fed while checkDeviceValid is still running.
    QCOMPARE(m_game->events(), QList<int>{31});
    QCOMPARE(m_server.received(kPath).size(), before);
    // Nothing was sent, so nothing is reported as a request either, and the user sees no notice.
    QVERIFY(m_sink->eventsOfCategory("request").isEmpty());
    QVERIFY(m_sink->eventsOfCategory("request_callback").isEmpty());
    QVERIFY(!ModalDialogDriver::findDialog(kDialogName));
}

void TestRequestSourceDeviceCheck::requestRecord()
{
    setChecking(GetGame);
    const int before = m_server.received(kPath).size();
    QCOMPARE(runCheck(false, RequestSourceClient::LowSpace,
                      payloadScript(QJsonObject{{"pass", true}, {"enableDriverCheck", false}}), false),
             QString());
    const QJsonArray received = m_server.received(kPath);
    QCOMPARE(received.size(), before + 1);
    const QJsonObject entry = received.last().toObject();
    const QJsonObject body = QJsonDocument::fromJson(entry.value("plain").toString().toUtf8()).object();
    // Parsing the sent text and writing it again must give the same text, so the body is compact
    // JSON apart from blanks at its ends.
    QCOMPARE(entry.value("plain").toString().trimmed(), compact(body));
    QCOMPARE(body.keys().size(), 9);
    // Structured values travel as JSON text inside a string, which is why gpuDriverInfo and
    // biosInfo are parsed a second time below.
    for (const QString &key : body.keys())
        QVERIFY2(body.value(key).isString(), qPrintable(key));
    QCOMPARE(body.value("appId").toString(), QStringLiteral("veld"));
    // The models are joined with a semicolon in adapter order, and gpuDriverInfo lists the drivers
    // in the same order.
    QCOMPARE(body.value("gpuInfo").toString(), QStringLiteral("Example VX 500 Graphics;Example RX 60"));
    const QJsonArray drivers = QJsonDocument::fromJson(body.value("gpuDriverInfo").toString().toUtf8()).array();
    QCOMPARE(drivers.size(), 2);
    QCOMPARE(drivers.at(0).toObject().value("driver_version").toString(), QStringLiteral("31.0.15.3623"));
    QCOMPARE(drivers.at(1).toObject().value("driver_desc").toString(), QStringLiteral("Example RX 60"));
    QVERIFY(drivers.at(0).toObject().contains("device_date"));
    const QJsonObject bios = QJsonDocument::fromJson(body.value("biosInfo").toString().toUtf8()).object();
    QCOMPARE(bios.value("bios_version").toString(), QStringLiteral("1.23"));
    QCOMPARE(body.value("cpuInfo").toString(), CommonSDKTools::cpuabi());
    QCOMPARE(body.value("ram").toString(), QStringLiteral("16384M"));
    QCOMPARE(body.value("launchId").toString(), CommonSDKTools::launchId());
    QCOMPARE(body.value("launchPlatform").toString(), QStringLiteral("official"));
    QCOMPARE(body.value("clientIp").toString(), CommonSDKTools::userip());
    QString udid;
    QString contentType;
    // Each header is a pair of name and value. HTTP header names are case-insensitive, hence the
    // comparison.
    for (const QJsonValue &pair : entry.value("headers").toArray()) {
        const QString name = pair.toArray().at(0).toString();
        if (name.compare("sdk-udid", Qt::CaseInsensitive) == 0)
            udid = pair.toArray().at(1).toString();
        if (name.compare("Content-Type", Qt::CaseInsensitive) == 0)
            contentType = pair.toArray().at(1).toString();
    }
    QCOMPARE(udid, QStringLiteral("udid-devicecheck-test"));
    QCOMPARE(contentType, QStringLiteral("application/json"));
}

// ---- The pass and the login gate ----

void TestRequestSourceDeviceCheck::passPath_data()
{
    QTest::addColumn<int>("clicked");
    // The action name the login gate must receive for the clicked state, spelt as the client
    // passes it.
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<bool>("moveOnFirst"); // the state leaves the check before the gate answers
    QTest::addColumn<QList<int>>("events");
    QTest::addColumn<bool>("fetched");

    QTest::newRow("start") << int(StartGame) << "strat_game" << false << false << QList<int>{30} << true;
    QTest::newRow("download") << int(GetGame) << "get_download" << false << false << QList<int>{30} << true;
    QTest::newRow("continue") << int(GameDownloadContinue) << "continue_download" << false << false << QList<int>{30}
                              << true;
    QTest::newRow("update") << int(UpdateGame) << "update_download" << false << false << QList<int>{30} << true;
    // A state without an action name still passes; the gate is asked with an empty one.
    QTest::newRow("other state") << int(None) << "" << false << false << QList<int>{30} << true;
    // A refused login counts as a failed device check: event 31, and no game data is requested.
    QTest::newRow("cancelled") << int(StartGame) << "strat_game" << true << false << QList<int>{31} << false;
    // Once the state has left the check, neither answer of the gate may feed an event, since it
    // would hit a state machine that is already doing something else.
    QTest::newRow("cancelled after the state moved on") << int(StartGame) << "strat_game" << true << true
                                                        << QList<int>() << false;
    QTest::newRow("continued after the state moved on") << int(GetGame) << "get_download" << false << true
                                                        << QList<int>() << false;
}

void TestRequestSourceDeviceCheck::passPath()
{
    QFETCH(int, clicked);
    QFETCH(QString, action);
    QFETCH(bool, cancel);
    QFETCH(bool, moveOnFirst);
    QFETCH(QList<int>, events);
    QFETCH(bool, fetched);
    setChecking(GameResourceState(clicked));
    // The fake doesn't move by itself. This makes the success event take it to ResourceFetching,
    // the state in which the rows marked fetched expect the request for game data.
    m_game->setTransition(DeviceValidCheckSucceed, ResourceFetching);
    // The second argument holds the answer back until release(), which makes the time between
    // question and answer testable.
    m_gate->setAnswer(cancel ? RecordingLoginGate::Answer::Cancel : RecordingLoginGate::Answer::Continue, true);
    const int before = m_server.received(kGameDataPath).size();
    // Hands over the plain result, so the request counted below can only come from what follows
    // the pass.
    m_client->analysisCheckGpuInfo(compact({{"pass", true}, {"enableDriverCheck", false}}), kTraceId);
    QCOMPARE(m_gate->gateCalls().size(), 1);
    QCOMPARE(m_gate->gateCalls().first().action, action);
    QCOMPARE(m_gate->gateCalls().first().traceId, kTraceId);
    QVERIFY(m_game->events().isEmpty());
    if (moveOnFirst)
        m_game->setGameResourceState(StartGameExecuting);
    m_gate->release();
    // An empty list for the rows in which the state moved on: the answer arrives and is dropped.
    QCOMPARE(m_game->events(), events);
    if (fetched)
        QVERIFY(QTest::qWaitFor([&] { return m_server.received(kGameDataPath).size() > before; }, 30000));
    else
        QCOMPARE(m_server.received(kGameDataPath).size(), before);
}

void TestRequestSourceDeviceCheck::staleResult()
{
    MessageLog log;
    setChecking(StartGame);
    // The user's action has moved on before the result arrives. The result is then dropped ahead
    // of the login gate, so no question appears either.
    m_game->setGameResourceState(StartGameExecuting);
    m_client->analysisCheckGpuInfo(compact({{"pass", true}, {"enableDriverCheck", false}}), kTraceId);
    QVERIFY(log.contains(QStringLiteral("stale device check result ignored")));
    QVERIFY(m_gate->gateCalls().isEmpty());
    QVERIFY(m_game->events().isEmpty());
}

void TestRequestSourceDeviceCheck::duplicateResult()
{
    MessageLog log;
    setChecking(UpdateGame);
    // Held, so that the second result arrives while the first is still waiting for its answer.
    // Without the guard two questions would be open and the success event would be fed twice.
    m_gate->setAnswer(RecordingLoginGate::Answer::Continue, true);
    const QString passed = compact({{"pass", true}, {"enableDriverCheck", false}});
    m_client->analysisCheckGpuInfo(passed, kTraceId);
    m_client->analysisCheckGpuInfo(passed, kTraceId);
    QVERIFY(log.contains(QStringLiteral("duplicate device login check ignored")));
    QCOMPARE(m_gate->gateCalls().size(), 1);
    m_gate->release();
    QCOMPARE(m_game->events(), QList<int>{30});
}

void TestRequestSourceDeviceCheck::advisoryOncePerRun()
{
    setChecking(StartGame);
    m_advisories.setHeld(true);
    // Even a failed pass and gpuPass lead to an advisory and not to a refusal: the events below
    // are successes.
    const QString failed = compact({{"pass", false}, {"gpuPass", false}, {"enableDriverCheck", false}});
    m_client->analysisCheckGpuInfo(failed, kTraceId);
    QCOMPARE(m_advisories.names(), QStringList{"DeviceCheckDialog"});
    QCOMPARE(m_advisories.shown().first().parent.data(), m_window.get());
    // The check waits for the advisory to close, then still passes.
    QVERIFY(m_gate->gateCalls().isEmpty());
    QVERIFY(m_advisories.answer());
    QCOMPARE(m_game->events(), QList<int>{30});

    setChecking(StartGame);
    m_client->analysisCheckGpuInfo(failed, kTraceId);
    // Still one name: the second failure shows no advisory and passes straight on. The client
    // remembers this for itself, since a later test with a new client gets the dialog again.
    QCOMPARE(m_advisories.names(), QStringList{"DeviceCheckDialog"});
    QCOMPARE(m_game->events(), QList<int>({30, 30}));
}

// ---- The BIOS step and its state ----

void TestRequestSourceDeviceCheck::biosStep_data()
{
    // Whether a BIOS failure is already stored when the result arrives, which decides between the
    // dialog and the layer alone.
    QTest::addColumn<bool>("known");
    QTest::newRow("new failure") << false;
    QTest::newRow("known failure") << true;
}

void TestRequestSourceDeviceCheck::biosStep()
{
    QFETCH(bool, known);
    m_sys->write(QStringLiteral("/proc/cpuinfo"), kAffectedCpu);
    // Stored with an old address and another language, so the checks below can tell that a known
    // failure is still updated.
    if (known)
        storeFailure(true, QStringLiteral("https://old.example.com"), QStringLiteral("en_US"));
    // Changed after the failure was stored, so "de_DE" in the file shows that the language is
    // taken at the time of the result.
    m_settings->setLanguage(QStringLiteral("de_DE"));
    m_advisories.setHeld(true);
    setChecking(StartGame);
    m_client->analysisCheckGpuInfo(compact({{"pass", true}, {"biosGuideUrl", kGuide}, {"enableDriverCheck", false}}),
                                   kTraceId);
    const QString file = m_env.path(QStringLiteral("app.conf.dat"));
    // Already written while the dialog is still open, so the stored state doesn't depend on how
    // the user answers.
    QCOMPARE(storedValue(file, "BiosCheckFailed").toBool(), true);
    QCOMPARE(storedValue(file, "BiosCheckGuideUrl").toString(), kGuide);
    QCOMPARE(storedValue(file, "BiosCheckGuideUrlLang").toString(), QStringLiteral("de_DE"));
    // A known failure opens no dialog: the layer is shown and the check passes at once, although
    // advisories are held.
    if (known) {
        QVERIFY(m_advisories.names().isEmpty());
        QCOMPARE(m_layer.calls(), QStringList{"show(" + kGuide + ")"});
        QCOMPARE(m_game->events(), QList<int>{30});
        return;
    }
    QCOMPARE(m_advisories.names(), QStringList{"BIOSCheckDialog"});
    // The dialog receives the microcode level and the guide address from the result.
    QCOMPARE(m_advisories.shown().first().texts, QStringList({"12B", kGuide}));
    QVERIFY(m_game->events().isEmpty());
    // Its continue leads to the driver step (and the gate), its close to the layer, in that order.
    QVERIFY(m_advisories.answer());
    QCOMPARE(m_game->events(), QList<int>{30});
    QCOMPARE(m_layer.calls(), QStringList{"show(" + kGuide + ")"});
}

void TestRequestSourceDeviceCheck::biosLayerClosedStaysClosed()
{
    m_sys->write(QStringLiteral("/proc/cpuinfo"), kAffectedCpu);
    storeFailure(true, kGuide, QStringLiteral("en_US"));
    // Only loads the stored state; the layer appears with the explicit call that follows.
    m_client->restoreBiosCheckStateFromConfig();
    m_client->tryShowBiosCheckLayer();
    QCOMPARE(m_layer.calls(), QStringList{"show(" + kGuide + ")"});
    // Closing the layer holds for the rest of this client's life. Neither a new result with the
    // same problem nor another attempt to show it adds a call, while the device check itself still
    // passes.
    m_client->onBiosCheckLayerClosed();
    setChecking(StartGame);
    m_client->analysisCheckGpuInfo(compact({{"pass", true}, {"biosGuideUrl", kGuide}, {"enableDriverCheck", false}}),
                                   kTraceId);
    m_client->tryShowBiosCheckLayer();
    QCOMPARE(m_layer.calls(), QStringList{"show(" + kGuide + ")"});
    QCOMPARE(m_game->events(), QList<int>{30});
}

void TestRequestSourceDeviceCheck::unaffectedClearsStoredFailure()
{
    // A failure stored earlier, although init has set the unaffected processor, as after a BIOS
    // update or a change of hardware.
    storeFailure(true, kGuide, QStringLiteral("en_US"));
    setChecking(StartGame);
    m_client->analysisCheckGpuInfo(compact({{"pass", true}, {"biosGuideUrl", kGuide}, {"enableDriverCheck", false}}),
                                   kTraceId);
    QVERIFY(m_advisories.names().isEmpty());
    // The processor decides and not the server: the result carries a guide address, yet the layer
    // is hidden and no advisory appears.
    QCOMPARE(m_layer.calls(), QStringList{"hide()"});
    QCOMPARE(storedValue(m_env.path(QStringLiteral("app.conf.dat")), "BiosCheckFailed").toBool(), false);
    QVERIFY(!m_settings->isBiosCheckFailed());
    // With the failure cleared, a further attempt to show the layer does nothing, so the list
    // below stays the same.
    m_client->tryShowBiosCheckLayer();
    QCOMPARE(m_layer.calls(), QStringList{"hide()"});
}

void TestRequestSourceDeviceCheck::restore_data()
{
    QTest::addColumn<bool>("affected");
    QTest::addColumn<QString>("storedLang");
    QTest::addColumn<bool>("cleared");
    // The number of requests for a new guide address. One is due when the stored language differs
    // from the current en_US; an empty one counts as different.
    QTest::addColumn<int>("refreshes");
    QTest::newRow("no longer affected") << false << "en_US" << true << 0;
    QTest::newRow("affected, no stored language") << true << "" << false << 1;
    QTest::newRow("affected, another language") << true << "ja_JP" << false << 1;
    QTest::newRow("affected, same language") << true << "en_US" << false << 0;
}

void TestRequestSourceDeviceCheck::restore()
{
    QFETCH(bool, affected);
    QFETCH(QString, storedLang);
    QFETCH(bool, cleared);
    QFETCH(int, refreshes);
    if (affected)
        m_sys->write(QStringLiteral("/proc/cpuinfo"), kAffectedCpu);
    storeFailure(true, kGuide, storedLang);
    const int before = m_server.received(kPath).size();
    // An answer with pass false leaves the stored address alone, as refreshAnswer shows, so kGuide
    // is still the address expected at the end.
    if (refreshes > 0)
        QVERIFY(m_server.script(payloadScript(QJsonObject{{"pass", false}})));
    m_client->restoreBiosCheckStateFromConfig();
    QCOMPARE(m_settings->isBiosCheckFailed(), !cleared);
    QCOMPARE(m_layer.calls(), cleared ? QStringList{"hide()"} : QStringList());
    if (refreshes > 0)
        QVERIFY(QTest::qWaitFor([&] { return m_server.received(kPath).size() == before + refreshes; }, 30000));
    // The wait above ends with the first request; this one gives a surplus request time to appear.
    QTest::qWait(200);
    QCOMPARE(m_server.received(kPath).size(), before + refreshes);
    m_client->tryShowBiosCheckLayer();
    // Restoring doesn't show the layer by itself. It appears on this call, and only if the failure
    // was kept.
    QCOMPARE(m_layer.calls().contains("show(" + kGuide + ")"), !cleared);
}

void TestRequestSourceDeviceCheck::refreshAnswer_data()
{
    QTest::addColumn<QJsonObject>("result");
    QTest::addColumn<QString>("url"); // empty: nothing changes
    QTest::addColumn<QString>("fault"); // the double's envelope fault, empty: none
    const QJsonObject newAddress{{"pass", true}, {"biosGuideUrl", "https://new.example.com"}};
    // The address is there but pass is false, so it isn't taken over. Both conditions are needed,
    // as the next two rows show.
    QTest::newRow("pass false with an address") << QJsonObject{{"pass", false}, {"biosGuideUrl", "https://x.example.com"}}
                                                << QString() << QString();
    QTest::newRow("pass true without an address") << QJsonObject{{"pass", true}} << QString() << QString();
    QTest::newRow("pass true with an address") << newAddress << "https://new.example.com" << QString();
    // The same content as in the accepted row, so the signature alone is the reason for refusing
    // it.
    QTest::newRow("signed over another nonce") << newAddress << QString() << "other-nonce";
}

void TestRequestSourceDeviceCheck::refreshAnswer()
{
    QFETCH(QJsonObject, result);
    QFETCH(QString, url);
    QFETCH(QString, fault);
    m_sys->write(QStringLiteral("/proc/cpuinfo"), kAffectedCpu);
    // The stored language differs from the current ru_RU, which triggers the refresh and also
    // shows afterwards whether the entry was rewritten.
    storeFailure(true, kGuide, QStringLiteral("ja_JP"));
    m_settings->setLanguage(QStringLiteral("ru_RU"));
    const int before = m_server.received(kPath).size();
    QVERIFY(m_server.script(payloadScript(result, fault.isEmpty() ? QJsonObject() : QJsonObject{{"tov", fault}})));
    MessageLog log;
    m_client->restoreBiosCheckStateFromConfig();
    QVERIFY(QTest::qWaitFor([&] { return m_server.received(kPath).size() == before + 1; }, 30000));
    // Each outcome has its own sign of being finished: a call to the layer, or a log line for a
    // faulty envelope. The ignored answers leave no such sign, so a fixed time has to pass.
    if (!url.isEmpty())
        QVERIFY(QTest::qWaitFor([&] { return !m_layer.calls().isEmpty(); }, 30000));
    else if (!fault.isEmpty())
        QVERIFY(QTest::qWaitFor([&] { return log.contains("refreshBiosGuideUrl decrypt/verify failed:"); }, 30000));
    else
        QTest::qWait(500);
    QCOMPARE(m_settings->biosCheckGuideUrl(), url.isEmpty() ? kGuide : url);
    // Address and language change together or not at all. An address kept under the new language
    // would look current and stop further refreshes.
    QCOMPARE(m_settings->biosCheckGuideUrlLang(), url.isEmpty() ? QStringLiteral("ja_JP") : QStringLiteral("ru_RU"));
    QCOMPARE(m_layer.calls(), url.isEmpty() ? QStringList() : QStringList{"update(" + url + ")"});
    // A refresh isn't a device check, so it must not feed the state machine, whatever the answer
    // was.
    QVERIFY(m_game->events().isEmpty());
}

// ---- The graphics driver tip ----

void TestRequestSourceDeviceCheck::gpuTip_data()
{
    QTest::addColumn<QJsonObject>("result");
    QTest::addColumn<QStringList>("shown"); // model, current, recommended, guide; empty: no tip

    const QString vx = QStringLiteral("Example VX 500 Graphics");
    // 31 is below 32 in the first part of the version. With no recommended version given, the
    // minimum takes its place in the dialog.
    QTest::newRow("only a minimum, local below") << QJsonObject{{"minGpuDriverVersion", "32.0"}, {"gpuRawModel", vx}}
                                                 << QStringList{vx, "31.0.15.3623", "32.0", ""};
    // Being equal isn't being below, so no tip is due.
    QTest::newRow("local equals recommended") << QJsonObject{{"recommendedGpuDriverVersion", "31.0.15.3623"},
                                                             {"gpuRawModel", vx}}
                                              << QStringList();
    // 31.0.15.3623 meets the recommended 30.1 but not the minimum 31.1, because 0 is below 1 in
    // the second part. The tip is due and still shows the recommended version; the guide address
    // is trimmed.
    QTest::newRow("recommended met, higher minimum")
        << QJsonObject{{"recommendedGpuDriverVersion", "30.1"}, {"minGpuDriverVersion", "31.1"}, {"gpuRawModel", vx},
                       {"gpuDriverGuideUrl", " https://drv.example.com "}}
        << QStringList{vx, "31.0.15.3623", "30.1", "https://drv.example.com"};
    // The version 31.0.15.3623 belongs to the first adapter, while the dialog shows the model as
    // the server gave it, here empty.
    QTest::newRow("empty model: first adapter") << QJsonObject{{"recommendedGpuDriverVersion", "40"}}
                                                << QStringList{"", "31.0.15.3623", "40", ""};
    // The search ignores case and outer blanks and accepts part of a name: "rx 60" is found in
    // "Example RX 60", whose driver 2.5.1 is below 3. The dialog keeps the blanks.
    QTest::newRow("model in other case with blanks")
        << QJsonObject{{"recommendedGpuDriverVersion", "3"}, {"gpuRawModel", " rx 60 "}}
        << QStringList{" rx 60 ", "2.5.1", "3", ""};
    // Without a matching adapter there is no local version to compare, so even 99 brings no tip.
    QTest::newRow("no adapter matches") << QJsonObject{{"recommendedGpuDriverVersion", "99"}, {"gpuRawModel", "ZZ 9"}}
                                        << QStringList();
    QTest::newRow("no version given") << QJsonObject{{"gpuRawModel", vx}} << QStringList();
}

void TestRequestSourceDeviceCheck::gpuTip()
{
    QFETCH(QJsonObject, result);
    QFETCH(QStringList, shown);
    m_advisories.setHeld(true);
    int continued = 0;
    m_client->tryShowGpuDriverRecommendTip(result, kTraceId, [&continued] { ++continued; });
    if (shown.isEmpty()) {
        QVERIFY(m_advisories.names().isEmpty());
        // The device check goes on through this callback, so it must run exactly once here too;
        // without it the check would stop.
        QCOMPARE(continued, 1);
        return;
    }
    QCOMPARE(m_advisories.names(), QStringList{"GPUDriverTipDialog"});
    QCOMPARE(m_advisories.shown().first().texts, shown);
    // While the tip is open the check has to wait; the callback runs when the tip is answered.
    QCOMPARE(continued, 0);
    QVERIFY(m_advisories.answer());
    QCOMPARE(continued, 1);
}

void TestRequestSourceDeviceCheck::gpuTipDismissedOnce()
{
    const QJsonObject due{{"recommendedGpuDriverVersion", "40"}, {"gpuRawModel", "VX 500"}};
    int continued = 0;
    m_client->tryShowGpuDriverRecommendTip(due, kTraceId, [&continued] { ++continued; });
    // The first tip has been answered at once, as advisories aren't held. The same advice is now
    // skipped, but the callback still has to run.
    m_client->tryShowGpuDriverRecommendTip(due, kTraceId, [&continued] { ++continued; });
    QCOMPARE(m_advisories.names(), QStringList{"GPUDriverTipDialog"});
    QCOMPARE(continued, 2);
    // The next start offers it again.
    m_client->restoreBiosCheckStateFromConfig();
    // Reading the stored state has also forgotten the dismissal, so the same client shows the tip
    // a second time.
    m_client->tryShowGpuDriverRecommendTip(due, kTraceId, [&continued] { ++continued; });
    QCOMPARE(m_advisories.names(), QStringList({"GPUDriverTipDialog", "GPUDriverTipDialog"}));
    QCOMPARE(continued, 3);
}

void TestRequestSourceDeviceCheck::withoutMainWindow()
{
    // Replaces the notices set by useClient with ones that have no window to stand over.
    m_client->SetNotices(std::make_shared<WindowRequestSourceNotices>(nullptr));
    setChecking(StartGame);
    // The notice is skipped: nothing to close, and the event is still fed.
    QCOMPARE(runCheck(false, RequestSourceClient::LowSpace, script({{"code", 7}}), false), QString());
    QCOMPARE(m_game->events(), QList<int>{31});
    QVERIFY(!ModalDialogDriver::findDialog(kDialogName));

    m_sys->write(QStringLiteral("/proc/cpuinfo"), kAffectedCpu);
    setChecking(StartGame);
    m_client->analysisCheckGpuInfo(compact({{"pass", false}, {"biosGuideUrl", kGuide}, {"enableDriverCheck", false}}),
                                   kTraceId);
    // The order of the steps: first the device advisory, then the BIOS one. Both appear even
    // without a parent window, unlike the notice and the layer.
    QCOMPARE(m_advisories.names(), QStringList({"DeviceCheckDialog", "BIOSCheckDialog"}));
    for (const RecordingAdvisories::Shown &shown : m_advisories.shown())
        QVERIFY(!shown.hadParent);
    // The failure is still stored; no layer without a window.
    QVERIFY(m_settings->isBiosCheckFailed());
    QVERIFY(m_layer.calls().isEmpty());
    // The failed server check from the first half, then the pass from the second.
    QCOMPARE(m_game->events(), QList<int>({31, 30}));
}

// ---- The free-space pre-check ----

void TestRequestSourceDeviceCheck::spaceCheck_data()
{
    QTest::addColumn<QByteArray>("freeBytes");
    QTest::addColumn<qint64>("packageBytes"); // SizedClient::kUnset: no package description yet
    // Which text the user gets when space is short. It doesn't change the limit.
    QTest::addColumn<int>("tip");
    QTest::addColumn<QString>("body"); // empty: passes to the server check

    const QString insufficient = QStringLiteral(
        "Not enough disk space. Please free up disk space, or uninstall the game and choose another installation "
        "directory.");
    const QString low = QStringLiteral("The game's drive is running low on disk space");
    // A package of 1000 bytes needs 2100 bytes free: 1000 and 2099 fail, and the row "enough"
    // passes with exactly 2100.
    QTest::newRow("short, insufficient tip") << QByteArray("1000") << qint64(1000) << int(RequestSourceClient::InsufficientSpace)
                                             << insufficient;
    QTest::newRow("short, low-space tip") << QByteArray("2099") << qint64(1000) << int(RequestSourceClient::LowSpace)
                                          << low;
    QTest::newRow("enough") << QByteArray("2100") << qint64(1000) << int(RequestSourceClient::LowSpace) << QString();
    // A free space of -1 means that it couldn't be determined. The check then lets the user go on.
    QTest::newRow("unknown") << QByteArray("-1") << qint64(1000000) << int(RequestSourceClient::InsufficientSpace)
                             << QString();
    // With no package size there is nothing to compare, so even 0 free bytes pass.
    QTest::newRow("no package description") << QByteArray("0") << SizedClient::kUnset
                                            << int(RequestSourceClient::LowSpace) << QString();
    // Package sizes whose need does not fit a 64-bit count fail, whatever the free space.
    const QByteArray lots = QByteArray::number(std::numeric_limits<qint64>::max());
    // The need is more than twice the package, as 2100 for 1000 shows, so here it would exceed
    // 1e19, while a signed 64-bit number ends near 9.22e18. A wrapped result could look small and
    // pass.
    QTest::newRow("a package of 5e18 bytes") << lots << qint64(5000000000000000000) << int(RequestSourceClient::InsufficientSpace)
                                             << insufficient;
    QTest::newRow("the largest package") << lots << std::numeric_limits<qint64>::max()
                                         << int(RequestSourceClient::LowSpace) << low;
    // The oversized need is judged before the free space, or this row would pass like "unknown"
    // above.
    QTest::newRow("a package of 5e18 bytes, free space unknown")
        << QByteArray("-1") << qint64(5000000000000000000) << int(RequestSourceClient::InsufficientSpace) << insufficient;
    // A negative size fails as well; taken as a number it would ask for less than nothing and
    // always fit.
    QTest::newRow("a negative package total") << lots << qint64(-9000000000000000000)
                                              << int(RequestSourceClient::InsufficientSpace) << insufficient;
}

void TestRequestSourceDeviceCheck::spaceCheck()
{
    QFETCH(QByteArray, freeBytes);
    QFETCH(qint64, packageBytes);
    QFETCH(int, tip);
    QFETCH(QString, body);
    qputenv("VELDMARK_FREE_BYTES", freeBytes);
    // A folder for each row, named after it, so its existence below shows that this very check
    // created it.
    const QString root = m_env.path(QStringLiteral("games/") + QString::fromLatin1(QTest::currentDataTag()));
    m_game->setVeldmarkPath(root);
    m_client->setPackageBytes(packageBytes);
    setChecking(GetGame);
    const int before = m_server.received(kPath).size();
    const QJsonObject passed = payloadScript(QJsonObject{{"pass", true}, {"enableDriverCheck", false}});
    // Rows that should fail get no script, since their check must end before a request is made.
    const QString seen = runCheck(true, tip, body.isEmpty() ? passed : QJsonObject(), !body.isEmpty());
    // Holds for failing rows too: the game folder is created before the space is judged.
    QVERIFY(QDir(root).exists());
    if (body.isEmpty()) {
        QCOMPARE(m_game->events(), QList<int>{30});
        QCOMPARE(m_server.received(kPath).size(), before + 1);
        return;
    }
    QVERIFY2(seen.contains(QStringLiteral("Error")), qPrintable(seen));
    QVERIFY2(seen.endsWith(" // " + body), qPrintable(seen));
    QCOMPARE(m_game->events(), QList<int>{31});
    // The shortage is found locally, so the server isn't asked at all.
    QCOMPARE(m_server.received(kPath).size(), before);
}

void TestRequestSourceDeviceCheck::withoutSpaceCheckNothingIsMeasured()
{
    qputenv("VELDMARK_FREE_BYTES", "0");
    const QString root = m_env.path(QStringLiteral("games/never"));
    m_game->setVeldmarkPath(root);
    setChecking(StartGame);
    QCOMPARE(runCheck(false, RequestSourceClient::InsufficientSpace,
                      payloadScript(QJsonObject{{"pass", true}, {"enableDriverCheck", false}}), false),
             QString());
    QCOMPARE(m_game->events(), QList<int>{30});
    // The folder is the witness: spaceCheck shows that a measured check creates it, so its absence
    // means that the measuring step was left out.
    QVERIFY(!QDir(root).exists());
}

// Needs a full application object, because the test shows a real window and modal dialogs.
QTEST_MAIN(TestRequestSourceDeviceCheck)
#include "tst_requestsource_devicecheck.moc"
