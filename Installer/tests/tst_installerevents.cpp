#include "InstallIdentity.h"
#include "InstallerEvents.h"
#include "commontool/CommonSDKTools.h"

#include "PeerProcess.h"
#include "RecordingEventSink.h"
#include "ServicesDouble.h"
#include "SysRootFixture.h"
#include "TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QtTest>

#include <functional>

using Params = QHash<QString, QVariant>;
using TrackCall = std::function<void()>;
// Registers the callable as a metatype, which lets a row of test data store a lambda and QFETCH
// hand it back.
Q_DECLARE_METATYPE(TrackCall)

namespace {

QString eventsHelper()
{
    return TestEnvironment::testBinDir() + QStringLiteral("/installer_events_helper");
}

// The helper's parameter object over the machine of the current VELDMARK_SYSROOT.
QJsonObject helperParams(QString *error)
{
    QProcess helper;
    helper.start(eventsHelper(), {QStringLiteral("params")});
    // A helper that cannot start, runs longer than a minute or ends with a nonzero code gives an
    // empty object, with its standard error as the explanation.
    if (!helper.waitForFinished(60000) || helper.exitCode() != 0) {
        *error = QString::fromLocal8Bit(helper.readAllStandardError());
        return {};
    }
    // Output that is not a JSON object also comes back empty, but then error stays unset. Callers
    // therefore test the object and use error just for the message.
    return QJsonDocument::fromJson(helper.readAllStandardOutput()).object();
}


} // namespace

class InstallerEventsTest : public QObject
{
    Q_OBJECT

private slots:
    void trackingFunctions_data();
    void trackingFunctions();
    void paramsOverAFixtureMachine();
    void paramsWhenNothingCanBeRead();
    void eventReachesTheCollector();
};

// Each expected map is complete: the whole hash is compared, so a parameter that is added, dropped
// or renamed fails its row.
void InstallerEventsTest::trackingFunctions_data()
{
    QTest::addColumn<TrackCall>("call");
    QTest::addColumn<Params>("expected");
    // Wraps text as a QString variant, the one type trackingFunctions accepts for a recorded
    // value.
    auto s = [](const char *text) { return QVariant(QString::fromUtf8(text)); };

    QTest::newRow("event") << TrackCall([] { trackInstallerEvent("install_panel", "explore"); })
                           << Params{{"category", s("install_panel")}, {"sub_category", s("explore")}};
    QTest::newRow("language switch")
        << TrackCall([] { trackLanguageSwitch("install_panel", QVariant("en_US"), QVariant("ja_JP")); })
        << Params{{"category", s("install_panel")}, {"sub_category", s("click_language")},
                  {"before", s("en_US")}, {"after", s("ja_JP")}};
    QTest::newRow("with version")
        << TrackCall([] { trackInstallerEventWithVersion("install_progress_check_panel", "explore", "1.2.8.2345"); })
        << Params{{"category", s("install_progress_check_panel")}, {"sub_category", s("explore")},
                  {"installed_version", s("1.2.8.2345")}};
    // After the version come type, shortcut and auto_start. The unequal values "on" and "off"
    // reveal two swapped arguments.
    QTest::newRow("install start")
        << TrackCall([] { trackInstallStart("install_progress", "install_start", "1.2.8.2345", "auto", "on", "off"); })
        << Params{{"category", s("install_progress")}, {"sub_category", s("install_start")},
                  {"installed_version", s("1.2.8.2345")}, {"type", s("auto")}, {"shortcut", s("on")},
                  {"auto_start", s("off")}};
    QTest::newRow("with status") << TrackCall([] { trackInstallerEventWithStatus("road_panel", "click_x", "1"); })
                                 << Params{{"category", s("road_panel")}, {"sub_category", s("click_x")},
                                           {"status", s("1")}};
    // The last two arguments stand the other way round than in trackInstallStart: here auto_start
    // comes first and shortcut second.
    QTest::newRow("path choice")
        << TrackCall([] { trackPathChoice("road_panel", "click_start", "hand", "on", "off"); })
        << Params{{"category", s("road_panel")}, {"sub_category", s("click_start")}, {"type", s("hand")},
                  {"auto_start", s("on")}, {"shortcut", s("off")}};
    QTest::newRow("service choice")
        << TrackCall([] { trackServiceChoice("install_panel", "click_start", "auto", "on"); })
        << Params{{"category", s("install_panel")}, {"sub_category", s("click_start")}, {"type", s("auto")},
                  {"service_status", s("on")}};
    // trackInstallEnd takes no category; "install_progress" and "install_end" are supplied by the
    // function itself.
    QTest::newRow("install end with message")
        << TrackCall([] { trackInstallEnd("fail", "disk full"); })
        << Params{{"category", s("install_progress")}, {"sub_category", s("install_end")}, {"result", s("fail")},
                  {"message", s("disk full")}};
    // An empty message leaves the key out altogether instead of recording an empty text.
    QTest::newRow("install end without message")
        << TrackCall([] { trackInstallEnd("success", ""); })
        << Params{{"category", s("install_progress")}, {"sub_category", s("install_end")},
                  {"result", s("success")}};
}

void InstallerEventsTest::trackingFunctions()
{
    QFETCH(TrackCall, call);
    QFETCH(Params, expected);
    // The recorder has to exist before the call, so that the event finds it in place.
    RecordingEventSink recorder;
    call();
    const QList<RecordingEventSink::Event> events = recorder.events();
    QCOMPARE(events.size(), 1);
    QCOMPARE(events.first().name, QStringLiteral("installer"));
    QCOMPARE(events.first().params, expected);
    // The type is checked apart from the value: parameters handed over as QVariant, as in the
    // language row, must be recorded as QString too.
    for (const QVariant &value : events.first().params)
        QCOMPARE(value.metaType(), QMetaType::fromType<QString>());
}

void InstallerEventsTest::paramsOverAFixtureMachine()
{
    TestEnvironment env;
    QVERIFY(env.isValid());
    // Stored before the helper starts, so the helper finds a key and reports is_first_installkey
    // as 0. Without it a new key would be made, as paramsWhenNothingCanBeRead shows.
    QVERIFY(CommonSDKTools::installRegistry().setValue("installKey", "key-from-registry"));
    SysRootFixture sys(env.path("sys"));
    // The date goes in as month/day/year with leading zeros and is expected back as year/month/day
    // without them: 03/15/2023 becomes 2023/3/15.
    sys.setBios("Fixture BIOS", "1.22.0", "03/15/2023");
    sys.setFirmware(SysRootFixture::Firmware::Uefi);
    sys.setDmi("chassis_type", "3");
    // The 32 digits come back as device_board_uuid, without the line end and grouped 8-4-4-4-12.
    sys.write("/etc/machine-id", "0123456789abcdef0123456789abcdef\n");
    // Adapter 0 has the higher bus address, yet NVIDIA is expected before Intel, so the list does
    // not follow the bus order.
    sys.addDisplayAdapter(0, "0000:01:00.0", "0x10de", "0x2684");
    sys.addDisplayAdapter(1, "0000:00:02.0", "0x8086", "0xa780");

    QString error;
    const QJsonObject object = helperParams(&error);
    QVERIFY2(!object.isEmpty(), qPrintable(error));
    QCOMPARE(object.value("install_key").toString(), QStringLiteral("key-from-registry"));
    // toInt() gives 0 for a missing key or a text as well, so the type has to be checked
    // separately from the value.
    QVERIFY(object.value("is_first_installkey").isDouble());
    QCOMPARE(object.value("is_first_installkey").toInt(), 0);
    QCOMPARE(object.value("click_id").toString(), QString());
    QCOMPARE(object.value("exe_name").toString(), QStringLiteral("installer_events_helper"));
    QCOMPARE(object.value("gpu_vendor").toString(), QStringLiteral("NVIDIA;Intel"));
    // The names are left open; two parts mean one entry for each of the two adapters.
    QCOMPARE(object.value("gpu_renderer").toString().split(';').size(), 2);
    QCOMPARE(object.value("gpu_version").toString().split(';').size(), 2);
    QCOMPARE(object.value("device_board_uuid").toString(), QStringLiteral("01234567-89ab-cdef-0123-456789abcdef"));
    QCOMPARE(object.value("device_role").toString(), QStringLiteral("Desktop"));
    QCOMPARE(object.value("bios_version").toString(), QStringLiteral("1.22.0"));
    QCOMPARE(object.value("bios_date").toString(), QStringLiteral("2023/3/15"));
    QCOMPARE(object.value("bios_mode").toString(), QStringLiteral("UEFI"));
    // The fixture sets nothing about memory, so just the presence and the type of these two are
    // checked.
    QVERIFY(object.value("device_ram_gen").isString());
    QVERIFY(object.value("device_ram_frequency").isString());
    // Equals the number of keys named above. It also proves that click_id is present, since the
    // comparison with an empty text would pass for a missing key.
    QCOMPARE(object.size(), 14);
}

void InstallerEventsTest::paramsWhenNothingCanBeRead()
{
    TestEnvironment env;
    QVERIFY(env.isValid());
    // Nothing is written into this tree, so each hardware query has to fall back to its value for
    // "not readable".
    SysRootFixture sys(env.path("empty-machine"));

    QString error;
    const QJsonObject object = helperParams(&error);
    QVERIFY2(!object.isEmpty(), qPrintable(error));
    // A key made at this start.
    QCOMPARE(object.value("install_key").toString().size(), 36);
    QCOMPARE(object.value("is_first_installkey").toInt(), 1);
    QCOMPARE(object.value("gpu_vendor").toString(), QString());
    QCOMPARE(object.value("gpu_renderer").toString(), QString());
    QCOMPARE(object.value("gpu_version").toString(), QString());
    // The board id and the role fall back to fixed words, while the other hardware values are
    // empty.
    QCOMPARE(object.value("device_board_uuid").toString(), QStringLiteral("INVALID-UUID"));
    QCOMPARE(object.value("device_role").toString(), QStringLiteral("Unknown"));
    QCOMPARE(object.value("bios_version").toString(), QString());
    QCOMPARE(object.value("bios_date").toString(), QString());
    QCOMPARE(object.value("bios_mode").toString(), QString());
}

void InstallerEventsTest::eventReachesTheCollector()
{
    TestEnvironment env;
    QVERIFY(env.isValid());
    QVERIFY(CommonSDKTools::installRegistry().setValue("installKey", "key-for-the-collector"));
    ServicesDouble services;
    QVERIFY2(services.start(env.path("double"), {"--label", "instlbl"}), qPrintable(services.errorText()));
    // The settings repeat the label the double was started with and carry its address, so they are
    // written after its start and before the helper's.
    services.pointSettings(env, {{"eventCollectorUrl", services.baseUrl()}, {"eventUploadIvLabel", "instlbl"}});
    // The program's own file name carries the click id.
    const QString program = env.path("bin/Veldmark_Installer_123_abc");
    // QFile::copy does not create missing folders.
    QVERIFY(QDir().mkpath(env.path("bin")));
    QVERIFY(QFile::copy(eventsHelper(), program));
    // The owner needs the execute bit, or the copy could not be started.
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcess helper;
    PeerProcess::tieToTest(helper);
    helper.start(program, {QStringLiteral("collect")});
    QVERIFY(helper.waitForStarted(30000));
    QJsonObject event;
    // Up to 600 rounds of 100 ms, about a minute. qWait keeps this process's event loop running
    // between the looks.
    for (int attempt = 0; attempt < 600 && event.isEmpty(); ++attempt) {
        // One upload can carry several events, and events with other ids may arrive too, so every
        // list is searched for "installer".
        for (const QJsonValue &upload : services.received("/collect")) {
            for (const QJsonValue &value : upload.toObject().value("events").toArray()) {
                if (value.toObject().value("event_id").toString() == QLatin1String("installer"))
                    event = value.toObject();
            }
        }
        if (event.isEmpty())
            QTest::qWait(100);
    }
    // The helper is ended before the first check on the event, because a failing QVERIFY leaves
    // the function at once.
    helper.kill();
    helper.waitForFinished(10000);
    QVERIFY2(!event.isEmpty(), "the event did not reach the collector");
    QCOMPARE(event.value("category").toString(), QStringLiteral("install_panel"));
    QCOMPARE(event.value("sub_category").toString(), QStringLiteral("explore"));
    QCOMPARE(event.value("install_key").toString(), QStringLiteral("key-for-the-collector"));
    QVERIFY(event.value("is_first_installkey").isDouble());
    QCOMPARE(event.value("is_first_installkey").toInt(), 0);
    // The text after the third underscore of Veldmark_Installer_123_abc.
    QCOMPARE(event.value("click_id").toString(), QStringLiteral("abc"));
    QCOMPARE(event.value("exe_name").toString(), QStringLiteral("Veldmark_Installer_123_abc"));
    services.stop();
}

// A QCoreApplication is enough here: the waiting needs an event loop but no display.
QTEST_GUILESS_MAIN(InstallerEventsTest)
#include "tst_installerevents.moc"
