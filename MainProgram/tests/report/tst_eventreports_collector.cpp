#include "Report/AppLifecycleReports.h"
#include "Report/HomeEventReports.h"

#include "dctool/NxSDKEventTrackerManager.h"
#include "groundkit_settings.h"

#include "ServicesDouble.h"
#include "TestEnvironment.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

// Reports on their way to the services double's event collector: stamped by the front end,
// laid over the common fields and the program's hook.
class TestEventReportsCollector : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void lifecycleReportArrives();
    void reportParamsOverrideHookAndCommonFields();

private:
    QJsonArray receivedEvents();
    // The first received event for which the predicate holds, waiting for it to arrive.
    QJsonObject waitForEvent(const std::function<bool(const QJsonObject &)> &match);

    std::unique_ptr<TestEnvironment> m_env;
    ServicesDouble m_double;
    QString m_base;
};

void TestEventReportsCollector::initTestCase()
{
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY2(m_double.start(m_env->path("double"), {"--label", "rptlbl5"}),
             qPrintable(m_double.errorText()));
    m_base = m_double.baseUrl();
    m_double.pointSettings(*m_env, {{"eventCollectorUrl", m_base},
                                    {"eventUploadIvLabel", "rptlbl5"}});
    groundkit::settings::reload();
    NxSDKEventTrackerManager::setRealtimeUploadEnabled(true);
    // The launcher's device hook stands here: it supplies the device id (the test machine has
    // none of its own), a key of its own, and overrides one common field.
    NxSDKEventTrackerManager::instance().registerAppendParamsFunction([](const QString &, QJsonObject &event) {
        event.insert("udid", "u-report-test");
        event.insert("hook_key", "from-hook");
        event.insert("lang", "hook-lang");
    });
}

void TestEventReportsCollector::cleanupTestCase()
{
    NxSDKEventTrackerManager::instance().shutdown();
    NxSDKEventTrackerManager::setRealtimeUploadEnabled(false);
    m_double.stop();
}

QJsonArray TestEventReportsCollector::receivedEvents()
{
    QJsonArray events;
    const QJsonArray uploads = m_double.received("/collect");
    for (const QJsonValue &upload : uploads) {
        for (const QJsonValue &event : upload.toObject().value("events").toArray())
            events.append(event);
    }
    return events;
}

QJsonObject TestEventReportsCollector::waitForEvent(const std::function<bool(const QJsonObject &)> &match)
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        for (const QJsonValue &event : receivedEvents()) {
            if (match(event.toObject()))
                return event.toObject();
        }
        QTest::qWait(100);
    }
    return {};
}

void TestEventReportsCollector::lifecycleReportArrives()
{
    reportAppLifecycleLoadStepSource(1, "3");
    const QJsonObject event = waitForEvent([](const QJsonObject &e) {
        return e.value("event_id").toString() == "app_lifecycle" && e.value("load_step").toInt() == 1;
    });
    QVERIFY2(!event.isEmpty(), "no app_lifecycle event reached the collector");
    QCOMPARE(event.value("category").toString(), QStringLiteral("lifecycle"));
    QCOMPARE(event.value("source").toString(), QStringLiteral("3"));
    QVERIFY(event.value("load_step").isDouble());
    QVERIFY(!event.contains("sub_category"));
    const QString clientTime = event.value("client_time").toString();
    QVERIFY2(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$").match(clientTime).hasMatch(),
             qPrintable(clientTime));
    QCOMPARE(event.value("hook_key").toString(), QStringLiteral("from-hook"));
    // The hook lies above the common fields.
    QCOMPARE(event.value("lang").toString(), QStringLiteral("hook-lang"));
    // A common field the hook leaves alone.
    QCOMPARE(event.value("appid").toString(), QStringLiteral("wvc_isrrfvdv_ittt"));
}

void TestEventReportsCollector::reportParamsOverrideHookAndCommonFields()
{
    reportHomeEventWithParams("bg_media", "bg_video_pause",
                              {{"lang", QString("map-lang")}, {"hook_key", QString("from-map")},
                               {"reason", QString()}, {"missing", QVariant()}});
    const QJsonObject event = waitForEvent([](const QJsonObject &e) {
        return e.value("event_id").toString() == "home" && e.value("sub_category").toString() == "bg_video_pause";
    });
    QVERIFY2(!event.isEmpty(), "no home event reached the collector");
    QCOMPARE(event.value("category").toString(), QStringLiteral("bg_media"));
    QCOMPARE(event.value("lang").toString(), QStringLiteral("map-lang"));
    QCOMPARE(event.value("hook_key").toString(), QStringLiteral("from-map"));
    // An empty text stays a string, an invalid value becomes null.
    QVERIFY(event.value("reason").isString());
    QCOMPARE(event.value("reason").toString(), QString());
    QVERIFY(event.contains("missing"));
    QVERIFY(event.value("missing").isNull());
}

QTEST_GUILESS_MAIN(TestEventReportsCollector)
#include "tst_eventreports_collector.moc"
