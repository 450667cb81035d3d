/*
 * Checks what the updater reports about its progress, in three ways. A table of calls to the
 * report functions is run against a recording sink, which shows the exact name and fields of the
 * event each call sends. A second table checks the log prefix built from a step and the module's
 * trace id. The last test goes the whole way: it points the settings at a local services double,
 * sends one event and waits until the double has received it with the device fields added.
 */
#include "Update.h"
#include "UpdateEvents.h"
#include "UpdaterTools.h"

#include "commontool/CommonSDKTools.h"
#include "dctool/NxSDKEventTrackerManager.h"
#include "groundkit_settings.h"
#include "log/NxSdkTraceLogManager.h"

#include "RecordingEventSink.h"
#include "ServicesDouble.h"
#include "TestEnvironment.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

#include <functional>

using Step = TraceLogEnum::LauncherUpdateExeStep;
using Params = QHash<QString, QVariant>;

class UpdateEventsTest : public QObject
{
    Q_OBJECT

private slots:
    void progressEvents_data();
    void progressEvents();
    void stepPrefix_data();
    void stepPrefix();
    void eventCarriesTheDeviceFields();

private:
    // Shared by the whole run; only the collector test uses it, for the double's folder and the
    // settings.
    TestEnvironment m_env;
};

void UpdateEventsTest::progressEvents_data()
{
    QTest::addColumn<std::function<void()>>("report");
    QTest::addColumn<Params>("expected");
    // Fields common to all rows; each row adds its own through with(), where a key given twice
    // would take the later value.
    const auto base = [](const char *step) {
        return Params{{"category", "update_progress"}, {"sub_category", step}, {"update_version", "1.2.9.1"}};
    };
    const auto with = [](Params params, const Params &more) {
        params.insert(more);
        return params;
    };
    const QString version = QStringLiteral("1.2.9.1");
    // The forced flag is expected as type "1" or "0" in the download and unzip events.
    for (const bool forced : {true, false}) {
        const QString type = forced ? QStringLiteral("1") : QStringLiteral("0");
        const QByteArray suffix = forced ? " forced" : " normal";
        // The lambdas capture by value because version and forced are gone by the time
        // progressEvents() calls them.
        QTest::newRow(QByteArray("download start" + suffix).constData())
            << std::function<void()>([=] { reportLauncherUpdateProgressDownloadStart(version, forced); })
            << with(base("update_download_start"), {{"type", type}});
        QTest::newRow(QByteArray("download end" + suffix).constData())
            << std::function<void()>([=] { reportLauncherUpdateProgressDownloadEnd(version, forced, false); })
            << with(base("update_download_end"), {{"type", type}, {"result", "0"}});
        QTest::newRow(QByteArray("unzip start" + suffix).constData())
            << std::function<void()>([=] { reportLauncherUpdateProgressUnzipStart(version, forced, true); })
            << with(base("update_unzip_start"), {{"type", type}, {"result", "1"}});
        QTest::newRow(QByteArray("unzip end" + suffix).constData())
            << std::function<void()>([=] { reportLauncherUpdateProgressUnzipEnd(version, forced, false); })
            << with(base("update_unzip_end"), {{"type", type}, {"result", "0"}});
        // No type is listed for update_end, so the field count in progressEvents() fails if one is
        // sent, forced or not.
        QTest::newRow(QByteArray("update end with rank" + suffix).constData())
            << std::function<void()>([=] { reportLauncherUpdateProgressUpdateEnd(version, forced, "0", true, "99"); })
            << with(base("update_end"), {{"message", "0"}, {"result", "1"}, {"rank", "99"}});
        // An empty rank must leave the key out altogether, not send it empty.
        QTest::newRow(QByteArray("update end without rank" + suffix).constData())
            << std::function<void()>([=] { reportLauncherUpdateProgressUpdateEnd(version, forced, "2", true, ""); })
            << with(base("update_end"), {{"message", "2"}, {"result", "1"}});
    }
}

void UpdateEventsTest::progressEvents()
{
    QFETCH(std::function<void()>, report);
    // The Params alias keeps the comma of QHash<QString, QVariant> out of the macro, which would
    // read it as an argument separator.
    QFETCH(Params, expected);
    // Has to exist before report() runs in order to record its event.
    RecordingEventSink recorder;
    report();
    QCOMPARE(recorder.events().size(), 1);
    const RecordingEventSink::Event event = recorder.last();
    QCOMPARE(event.name, QStringLiteral("installer"));
    // Equal counts together with the loop below rule out extra fields as well as missing ones.
    QCOMPARE(event.params.keys().size(), expected.size());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        // The type is checked separately, since toString() would also turn the number 1 into "1".
        QCOMPARE(event.params.value(it.key()).typeId(), QMetaType::QString);
        QCOMPARE(event.params.value(it.key()).toString(), it.value().toString());
    }
}

void UpdateEventsTest::stepPrefix_data()
{
    // Held as int so that a row can carry 45, a value that gets the name UnknownStep.
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("traceId");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("with a trace id") << int(Step::AddDownloadTask) << "t1"
                                     << "[LauncherUpdateExe|AddDownloadTask] traceId=t1";
    QTest::newRow("without") << int(Step::AddDownloadTask) << "" << "[LauncherUpdateExe|AddDownloadTask]";
    QTest::newRow("first step") << int(Step::StartUpdate) << "t2" << "[LauncherUpdateExe|StartUpdate] traceId=t2";
    QTest::newRow("last step") << int(Step::UpdateSuccess) << "" << "[LauncherUpdateExe|UpdateSuccess]";
    QTest::newRow("unknown step") << 45 << "" << "[LauncherUpdateExe|UnknownStep]";
}

void UpdateEventsTest::stepPrefix()
{
    QFETCH(int, step);
    QFETCH(QString, traceId);
    QFETCH(QString, prefix);
    // The prefix takes its trace id from this shared manager, so the id is set before the call and
    // cleared afterwards to keep it out of other tests.
    NxSdkTraceLogManager::instance()->setModuleTraceId(TraceLogEnum::LogModule::LauncherUpdateExe, traceId);
    QCOMPARE(updateStepPrefix(Step(step)), prefix);
    NxSdkTraceLogManager::instance()->clearTraceId(TraceLogEnum::LogModule::LauncherUpdateExe);
}

void UpdateEventsTest::eventCarriesTheDeviceFields()
{
    ServicesDouble services;
    QVERIFY2(services.start(m_env.path("double"), {"--label", "updlbl"}), qPrintable(services.errorText()));
    // The label equals the one the double was started with, and the settings are written before
    // reload() reads them.
    services.pointSettings(m_env, {{"eventCollectorUrl", services.baseUrl()}, {"eventUploadIvLabel", "updlbl"}});
    groundkit::settings::reload();
    CommonSDKTools::initUdid(QStringLiteral("u-update-events"));
    NxSDKEventTrackerManager::setRealtimeUploadEnabled(true);
    Update window;
    reportLauncherUpdateProgressDownloadStart(QStringLiteral("1.2.9.1"), true);

    QJsonObject event;
    // Polls up to 600 times with 100 ms between, about 60 s, because the upload is asynchronous;
    // qWait() keeps the event loop running meanwhile.
    for (int attempt = 0; attempt < 600 && event.isEmpty(); ++attempt) {
        for (const QJsonValue &upload : services.received("/collect")) {
            for (const QJsonValue &value : upload.toObject().value("events").toArray()) {
                if (value.toObject().value("sub_category").toString() == QLatin1String("update_download_start"))
                    event = value.toObject();
            }
        }
        if (event.isEmpty())
            QTest::qWait(100);
    }
    QVERIFY2(!event.isEmpty(), "the event did not reach the collector");
    QCOMPARE(event.value("event_id").toString(), QStringLiteral("installer"));
    QCOMPARE(event.value("type").toString(), QStringLiteral("1"));
    // The key doubles as the failure message, so a failed run names the missing field.
    for (const char *key : {"device_ram_gen", "device_ram_frequency", "gpu_vendor", "gpu_renderer", "gpu_version"})
        QVERIFY2(event.contains(QLatin1String(key)), key);
    QCOMPARE(event.value("gpu_vendor").toString(), NxSDKTools::openGlInfo().vendor);
    services.stop();
}

// The test class is declared in a source file, so its moc output is included here for Q_OBJECT to
// link.
QTEST_MAIN(UpdateEventsTest)
#include "tst_updateevents.moc"
