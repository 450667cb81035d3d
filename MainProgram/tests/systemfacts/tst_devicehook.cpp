// The device facts of events: the hook on event objects over a fixture machine, from two
// threads at once, and through the real event tracker to the services double's collector.
#include "NxSDKTools/DeviceParams.h"
#include "NxSDKTools/NxSDKTools.h"
#include "Report/HomeEventReports.h"

#include "commontool/CommonSDKTools.h"
#include "dctool/NxSDKEventTrackerManager.h"
#include "groundkit_settings.h"
#include "sys_info/GpuDriverChecker.h"

#include "FakeGameStateSource.h"
#include "FakeLoginStateSource.h"
#include "ServicesDouble.h"
#include "SysRootFixture.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <memory>
#include <thread>

namespace {

// The size check in alwaysWrittenForAnyName counts these eleven keys, so a key added to the hook's
// constant output must be added here too.
const QStringList kAlwaysWritten = {"device_ram_gen", "device_ram_frequency", "gpu_vendor", "gpu_renderer",
                                    "gpu_version", "harddisk", "device_board_uuid", "device_role",
                                    "bios_version", "bios_date", "bios_mode"};

// Takes the object by value and runs the hook on that copy, so the caller's object stays as it was
// and the result can be compared with it.
QJsonObject hooked(const QString &eventName, QJsonObject object = {})
{
    appendDeviceParams(eventName, object);
    return object;
}

// What the fixture's device answers: a rotating disk, unless the folder's file system has no
// block device of its own (then nothing can be asked and the answer is solid-state).
QString expectedDiskKind(const QString &folder, bool *rotatingFixture, struct stat *st)
{
    *rotatingFixture = ::stat(QFile::encodeName(folder).constData(), st) == 0 && ::major(st->st_dev) != 0;
    return *rotatingFixture ? QStringLiteral("hdd") : QStringLiteral("ssd");
}

} // namespace

// The slots share one fixture machine and run in the order declared. That order matters: the
// adapter list is loaded once and then stays for the process, so the test that needs it unloaded
// comes first. Tests that change the fakes set them back for those that follow.
class TestDeviceHook : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void firstLifecycleEventLoadsTheAdapters();
    void alwaysWrittenForAnyName_data();
    void alwaysWrittenForAnyName();
    void existingMembersAreOverwritten();
    void gameDiskOnlyWithABoundFolder();
    void trackId_data();
    void trackId();
    void twoThreadsAtOnce();
    void registeredWithTheTracker();
    void eventsReachTheCollector();

private:
    // The fixture lies in a folder of the environment, so it is declared after it and released
    // before it.
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<SysRootFixture> m_sys;
    std::shared_ptr<FakeGameStateSource> m_game;
    std::shared_ptr<FakeLoginStateSource> m_login;
    QString m_diskKind;
};

void TestDeviceHook::initTestCase()
{
    m_env = std::make_unique<TestEnvironment>();
    const QString programDir = m_env->path("program");
    QVERIFY(QDir().mkpath(programDir));
    // Set before any event is hooked, since the expected disk kind is worked out from this folder.
    qputenv("VELDMARK_PROGRAM_DIR", QFile::encodeName(programDir));
    bool rotating = false;
    struct stat st;
    m_diskKind = expectedDiskKind(programDir, &rotating, &st);

    // The machine every once-per-process answer sees: no system UUID of any kind.
    m_sys = std::make_unique<SysRootFixture>(m_env->path("sys"));
    // The date goes in as month/day/year, and the tests expect it back as 2023/3/15.
    m_sys->setBios("Fixture BIOS", "1.22.0", "03/15/2023");
    m_sys->setFirmware(SysRootFixture::Firmware::Legacy);
    m_sys->setDmi("chassis_type", "9");
    // 0x10de is NVIDIA's PCI vendor id and 0x8086 Intel's. The expected order, NVIDIA first, is
    // that of the card numbers; the PCI addresses would sort the other way round.
    m_sys->addDisplayAdapter(0, "0000:01:00.0", "0x10de", "0x2684");
    m_sys->addDisplayAdapter(1, "0000:00:02.0", "0x8086", "0xa780");
    // The fixture disk takes the real device number of the program folder, so looking that folder
    // up ends at a disk marked as rotating. Without a block device no disk is added and "ssd" is
    // expected.
    if (rotating)
        m_sys->addDisk("vdx", int(::major(st.st_dev)), int(::minor(st.st_dev)), true);

    // The test keeps its own pointers to the installed fakes, so that later slots can change what
    // they answer.
    m_game = std::make_shared<FakeGameStateSource>();
    m_login = std::make_shared<FakeLoginStateSource>();
    GameStateSource::install(m_game);
    LoginStateSource::install(m_login);
}

// The tracker is shut down before the state sources are taken away, and the fixture goes before
// the environment whose folder it lies in.
void TestDeviceHook::cleanupTestCase()
{
    NxSDKEventTrackerManager::instance().shutdown();
    NxSDKEventTrackerManager::setRealtimeUploadEnabled(false);
    GameStateSource::install(nullptr);
    LoginStateSource::install(nullptr);
    qunsetenv("VELDMARK_PROGRAM_DIR");
    m_sys.reset();
    m_env.reset();
}

// Must stay the first test, as any earlier "app_lifecycle" event or adapter query would fill the
// texts it expects to be empty.
void TestDeviceHook::firstLifecycleEventLoadsTheAdapters()
{
    // Nothing has loaded the adapter list yet: the texts are empty...
    const QJsonObject before = hooked("home");
    QCOMPARE(before.value("gpu_vendor").toString(), QString());
    QVERIFY(!before.contains("gpu_info_list"));
    // ...until the first lifecycle event loads it for its list, and the later events' texts.
    const QJsonObject lifecycle = hooked("app_lifecycle");
    // The event that triggers the load still carries an empty vendor text; only its list has the
    // adapters.
    QCOMPARE(lifecycle.value("gpu_vendor").toString(), QString());
    const QJsonArray list = QJsonDocument::fromJson(lifecycle.value("gpu_info_list").toString().toUtf8()).array();
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.at(0).toObject().value("provider_name").toString(), QStringLiteral("NVIDIA"));
    QCOMPARE(list.at(1).toObject().value("provider_name").toString(), QStringLiteral("Intel"));
    // The list is a JSON text inside a string member, expected in compact form with no blank
    // anywhere, values included.
    QVERIFY(!lifecycle.value("gpu_info_list").toString().contains(' '));
    const QJsonObject after = hooked("home");
    QCOMPARE(after.value("gpu_vendor").toString(), QStringLiteral("NVIDIA;Intel"));
    // One part per adapter, joined by semicolons, so two adapters give two parts.
    QCOMPARE(after.value("gpu_renderer").toString().split(';').size(), 2);
    QCOMPARE(after.value("gpu_version").toString().split(';').size(), 2);
}

void TestDeviceHook::alwaysWrittenForAnyName_data()
{
    QTest::addColumn<QString>("eventName");
    QTest::addColumn<bool>("withList");
    QTest::newRow("home") << "home" << false;
    QTest::newRow("app_lifecycle") << "app_lifecycle" << true;
    // The event name is expected to match by exact case, so this one gets no adapter list.
    QTest::newRow("another case") << "App_Lifecycle" << false;
    QTest::newRow("download") << "download" << false;
    QTest::newRow("empty name") << "" << false;
}

void TestDeviceHook::alwaysWrittenForAnyName()
{
    QFETCH(QString, eventName);
    QFETCH(bool, withList);
    // Loads the adapters here, so the vendor text does not depend on whether the first test has
    // run.
    GpuDriverChecker::instance()->getAllGpus(true);
    const QJsonObject object = hooked(eventName);
    for (const QString &key : kAlwaysWritten) {
        QVERIFY2(object.contains(key), qPrintable(key));
        QVERIFY2(object.value(key).isString(), qPrintable(key));
    }
    QCOMPARE(object.value("harddisk").toString(), m_diskKind);
    // The fixture provides no product_uuid, and this is the text expected in its place.
    QCOMPARE(object.value("device_board_uuid").toString(), QStringLiteral("INVALID-UUID"));
    QCOMPARE(object.value("device_role").toString(), QStringLiteral("Laptop"));
    QCOMPARE(object.value("bios_version").toString(), QStringLiteral("1.22.0"));
    QCOMPARE(object.value("bios_date").toString(), QStringLiteral("2023/3/15"));
    QCOMPARE(object.value("bios_mode").toString(), QStringLiteral("Legacy BIOS"));
    QCOMPARE(object.value("gpu_vendor").toString(), QStringLiteral("NVIDIA;Intel"));
    QVERIFY(!object.value("device_ram_gen").toString().isEmpty());
    QCOMPARE(object.contains("gpu_info_list"), withList);
    QVERIFY(!object.contains("game_harddisk"));
    // That makes 11 + 0 + 1 = 12 members for "home" and 11 + 1 + 1 = 13 for "app_lifecycle"; an
    // unexpected extra member fails the test.
    QCOMPARE(object.size(), kAlwaysWritten.size() + (withList ? 1 : 0) + 1); // and track_id
}

void TestDeviceHook::existingMembersAreOverwritten()
{
    // The seeded values differ from the fixture's answers, one of them even in type (a number),
    // while "lang" is no key of the hook and must survive.
    const QJsonObject object = hooked("home", {{"device_role", "Desktop"}, {"bios_mode", 7}, {"lang", "de_DE"}});
    QCOMPARE(object.value("device_role").toString(), QStringLiteral("Laptop"));
    QCOMPARE(object.value("bios_mode").toString(), QStringLiteral("Legacy BIOS"));
    QCOMPARE(object.value("lang").toString(), QStringLiteral("de_DE"));
}

void TestDeviceHook::gameDiskOnlyWithABoundFolder()
{
    QVERIFY(!hooked("home").contains("game_harddisk"));
    // The game folder lies in the same test environment as the program folder, hence the same
    // expected disk kind.
    const QString game = m_env->path("Games/Veldmark");
    QVERIFY(QDir().mkpath(game));
    m_game->setVeldmarkPath(game);
    NxSDKTools::isGameInstallPathOnSsd(true);
    QCOMPARE(hooked("home").value("game_harddisk").toString(), m_diskKind);
    // Unbinding must drop the member again, and it also leaves the shared fake without a folder
    // for the later tests.
    m_game->setVeldmarkPath(QString());
    QVERIFY(!hooked("home").contains("game_harddisk"));
}

void TestDeviceHook::trackId_data()
{
    QTest::addColumn<QJsonValue>("present"); // undefined: no member
    QTest::addColumn<QString>("loginTrackId");
    QTest::addColumn<QString>("expected");
    QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << "login-track-1" << "login-track-1";
    QTest::newRow("empty") << QJsonValue("") << "login-track-1" << "login-track-1";
    QTest::newRow("set by the channel") << QJsonValue("channel-track") << "login-track-1" << "channel-track";
    QTest::newRow("absent, nobody logged in") << QJsonValue(QJsonValue::Undefined) << "" << "";
}

// The login's id only fills a gap: a missing or empty track_id takes it, a set one stays. The
// member must exist even when both are empty.
void TestDeviceHook::trackId()
{
    QFETCH(QJsonValue, present);
    QFETCH(QString, loginTrackId);
    QFETCH(QString, expected);
    m_login->setLoginTrackId(loginTrackId);
    QJsonObject object;
    if (!present.isUndefined())
        object.insert("track_id", present);
    object = hooked("home", object);
    QVERIFY(object.contains("track_id"));
    QCOMPARE(object.value("track_id").toString(), expected);
    // The fake is shared, so the id is cleared to keep it out of the events of later tests.
    m_login->setLoginTrackId(QString());
}

void TestDeviceHook::twoThreadsAtOnce()
{
    // The adapters must be loaded by now, as the earlier tests have done. The event that loads
    // them has empty GPU texts, and such a reference would not match the later results.
    const QJsonObject reference = hooked("app_lifecycle");
    QList<QJsonObject> first;
    QList<QJsonObject> second;
    // Each thread fills a list of its own, and comparing waits until both have joined, so only the
    // hook itself is under concurrent use. Even turns send "app_lifecycle", odd ones "home", 100
    // of each per thread.
    const auto run = [](QList<QJsonObject> *results) {
        for (int i = 0; i < 200; ++i)
            results->append(hooked(i % 2 ? "home" : "app_lifecycle"));
    };
    std::thread a(run, &first);
    std::thread b(run, &second);
    a.join();
    b.join();
    QCOMPARE(first.size(), 200);
    QCOMPARE(second.size(), 200);
    for (int i = 0; i < 200; ++i) {
        QJsonObject expected = reference;
        // The two events differ only in the adapter list, so one reference serves both.
        if (i % 2)
            expected.remove("gpu_info_list");
        QCOMPARE(first.at(i), expected);
        QCOMPARE(second.at(i), expected);
    }
}

void TestDeviceHook::registeredWithTheTracker()
{
    registerDcAppendParams();
    const NxSDKEventTrackerManager::AppendParamsFunction hook = NxSDKEventTrackerManager::instance().appendParamsFunction();
    QVERIFY(bool(hook));
    QJsonObject object;
    // Calls the hook through the pointer the tracker holds and compares it with the direct call,
    // which shows that the right function was registered.
    hook("home", object);
    QCOMPARE(object, hooked("home"));
}

void TestDeviceHook::eventsReachTheCollector()
{
    ServicesDouble services;
    QVERIFY2(services.start(m_env->path("double"), {"--label", "devhook"}), qPrintable(services.errorText()));
    // The collector address must be in the settings and reloaded before the first report, or the
    // events would not go to the double.
    services.pointSettings(*m_env, {{"eventCollectorUrl", services.baseUrl()}, {"eventUploadIvLabel", "devhook"}});
    groundkit::settings::reload();
    CommonSDKTools::initUdid("u-device-hook");
    NxSDKEventTrackerManager::setRealtimeUploadEnabled(true);
    registerDcAppendParams();

    reportHomeEvent("bg_media", "hook_probe");
    // Seeds a key that the hook writes too, to show which of the two values ends up in the
    // uploaded event.
    reportHomeEventWithParams("bg_media", "hook_override", {{"device_role", QString("from-map")}});
    QJsonObject probe;
    QJsonObject override;
    // Up to 300 rounds with a wait of 100 ms, so about 30 seconds plus the time of the queries.
    // Each round goes through the uploads afresh, as the two events may arrive together or apart.
    for (int attempt = 0; attempt < 300 && (probe.isEmpty() || override.isEmpty()); ++attempt) {
        for (const QJsonValue &upload : services.received("/collect")) {
            for (const QJsonValue &value : upload.toObject().value("events").toArray()) {
                const QJsonObject event = value.toObject();
                if (event.value("sub_category").toString() == "hook_probe")
                    probe = event;
                if (event.value("sub_category").toString() == "hook_override")
                    override = event;
            }
        }
        if (probe.isEmpty() || override.isEmpty())
            QTest::qWait(100);
    }
    QVERIFY2(!probe.isEmpty() && !override.isEmpty(), "the events did not reach the collector");
    QCOMPARE(probe.value("harddisk").toString(), m_diskKind);
    QCOMPARE(probe.value("device_role").toString(), QStringLiteral("Laptop"));
    QCOMPARE(probe.value("bios_mode").toString(), QStringLiteral("Legacy BIOS"));
    QCOMPARE(probe.value("device_board_uuid").toString(), QStringLiteral("INVALID-UUID"));
    // The report's own parameters lie over the hook's.
    QCOMPARE(override.value("device_role").toString(), QStringLiteral("from-map"));
    QCOMPARE(override.value("bios_mode").toString(), QStringLiteral("Legacy BIOS"));
    // Stopped while the environment still exists, since the double was started in one of its
    // folders.
    services.stop();
}

QTEST_GUILESS_MAIN(TestDeviceHook)
#include "tst_devicehook.moc"
