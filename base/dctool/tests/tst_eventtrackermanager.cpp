#include "dctool/NxSDKEventTrackerManager.h"
#include "groundkit_settings.h"

#include "ServicesDouble.h"
#include "TestEnvironment.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

// The manager in this process, in the order of its life: events before the tracker is ready,
// the ten-event flush, real-time mode, exit mode and shutdown. The services double records what
// reaches the collector.
class TestEventTrackerManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void eventsBeforeReadyGoInOneBatch();
    void tenthEventFlushesAllInOrder();
    void realtimeModeFlushesEachEvent();
    void exitModeNeverFlushesThroughNormalPath();
    void shutdownTwiceIsSafe();

private:
    QJsonArray uploads();
    // The events of the upload number <index>, waiting for it to arrive.
    QJsonArray waitForUpload(int index);
    static QList<int> numbers(const QJsonArray &events);

    void waitForTracker();

    bool m_trackerReady = false;
    std::unique_ptr<TestEnvironment> m_env;
    ServicesDouble m_double;
    QString m_base;
};

void TestEventTrackerManager::initTestCase()
{
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY2(m_double.start(m_env->path("double"), {"--label", "tstlbl7"}),
             qPrintable(m_double.errorText()));
    m_base = m_double.baseUrl();
    m_double.pointSettings(*m_env, {{"eventCollectorUrl", m_base},
                                    {"eventUploadIvLabel", "tstlbl7"},
                                    {"eventExitUploadTimeoutMs", "5000"},
                                    {"eventExitUploadJobMs", "8000"}});
    groundkit::settings::reload();
    // The machine of the test has no identifier of its own: the program's hook gives one.
    // Set here, so every function also passes when run alone.
    NxSDKEventTrackerManager::instance().registerAppendParamsFunction(
        [](const QString &, QJsonObject &event) { event.insert("udid", "u-test"); });
}

void TestEventTrackerManager::cleanupTestCase()
{
    // As a program ends: the tracker thread is wound down before the statics go.
    NxSDKEventTrackerManager::instance().shutdown();
    m_double.stop();
}

// A function run alone (or first) meets a tracker that may not be ready yet, which holds the
// events; one event in real-time mode goes out once it is, and shows that it is.
void TestEventTrackerManager::waitForTracker()
{
    if (m_trackerReady)
        return;
    NxSDKEventTrackerManager &manager = NxSDKEventTrackerManager::instance();
    const int before = int(uploads().size());
    NxSDKEventTrackerManager::setRealtimeUploadEnabled(true);
    manager.trackEvent("warm-up", {{"n", -1}});
    QTRY_COMPARE_WITH_TIMEOUT(manager.pendingCount(), 0, 15000);
    waitForUpload(before);
    NxSDKEventTrackerManager::setRealtimeUploadEnabled(false);
    m_trackerReady = true;
}

QJsonArray TestEventTrackerManager::uploads()
{
    return m_double.received("/collect");
}

QJsonArray TestEventTrackerManager::waitForUpload(int index)
{
    QJsonArray all;
    for (int i = 0; i < 100 && all.size() <= index; ++i) {
        all = uploads();
        if (all.size() <= index)
            QTest::qWait(100);
    }
    return all.at(index).toObject().value("events").toArray();
}

QList<int> TestEventTrackerManager::numbers(const QJsonArray &events)
{
    QList<int> result;
    for (const QJsonValue &event : events)
        result.append(event.toObject().value("n").toInt());
    return result;
}

void TestEventTrackerManager::eventsBeforeReadyGoInOneBatch()
{
    NxSDKEventTrackerManager &manager = NxSDKEventTrackerManager::instance();
    // No event loop has run yet, so the tracker's ready() cannot have been handled.
    for (int n = 0; n < 13; ++n)
        manager.trackEvent("early", {{"n", n}, {"client_time", "given by the caller"}});
    QCOMPARE(manager.pendingCount(), 13);
    const QJsonArray events = waitForUpload(0); // the first function of the run, or run alone
    QCOMPARE(numbers(events), (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    const QString clientTime = events.first().toObject().value("client_time").toString();
    QVERIFY2(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$").match(clientTime).hasMatch(),
             qPrintable(clientTime));
    QCOMPARE(events.first().toObject().value("event_id").toString(), QStringLiteral("early"));
    QCOMPARE(manager.pendingCount(), 0);
    m_trackerReady = true;
}

void TestEventTrackerManager::tenthEventFlushesAllInOrder()
{
    waitForTracker();
    NxSDKEventTrackerManager &manager = NxSDKEventTrackerManager::instance();
    const int before = int(uploads().size());
    for (int n = 100; n < 109; ++n)
        manager.trackEvent("counted", {{"n", n}});
    QCOMPARE(manager.pendingCount(), 9);
    manager.trackEvent("counted", {{"n", 109}});
    QCOMPARE(manager.pendingCount(), 0);
    QCOMPARE(numbers(waitForUpload(before)), (QList<int>{100, 101, 102, 103, 104, 105, 106, 107, 108, 109}));
}

void TestEventTrackerManager::realtimeModeFlushesEachEvent()
{
    waitForTracker();
    NxSDKEventTrackerManager &manager = NxSDKEventTrackerManager::instance();
    const int before = int(uploads().size());
    NxSDKEventTrackerManager::setRealtimeUploadEnabled(true);
    manager.trackEvent("live", {{"n", 200}});
    QCOMPARE(manager.pendingCount(), 0);
    QCOMPARE(numbers(waitForUpload(before)), (QList<int>{200}));
    manager.trackEvent("live", {{"n", 201}});
    QCOMPARE(manager.pendingCount(), 0);
    QCOMPARE(numbers(waitForUpload(before + 1)), (QList<int>{201}));
    NxSDKEventTrackerManager::setRealtimeUploadEnabled(false);
}

void TestEventTrackerManager::exitModeNeverFlushesThroughNormalPath()
{
    NxSDKEventTrackerManager &manager = NxSDKEventTrackerManager::instance();
    const int before = int(uploads().size());
    NxSDKEventTrackerManager::setRealtimeUploadEnabled(true);
    manager.trackEventOnExit("closing", {{"n", 300}});
    for (int n = 301; n < 313; ++n)
        manager.trackEvent("closing", {{"n", n}});
    QCOMPARE(manager.pendingCount(), 13);
    QTest::qWait(50);
    QCOMPARE(manager.pendingCount(), 13);
    // The exit path takes the queue out in one upload round.
    manager.shutdown();
    QCOMPARE(manager.pendingCount(), 0);
    QList<int> expected;
    for (int n = 300; n < 313; ++n)
        expected.append(n);
    QCOMPARE(numbers(waitForUpload(before)), expected);
    NxSDKEventTrackerManager::setRealtimeUploadEnabled(false);
}

void TestEventTrackerManager::shutdownTwiceIsSafe()
{
    NxSDKEventTrackerManager &manager = NxSDKEventTrackerManager::instance();
    const qsizetype before = uploads().size();
    manager.shutdown();
    manager.shutdown();
    manager.trackEvent("late", {{"n", 400}});
    QCOMPARE(manager.pendingCount(), 1);
    QTest::qWait(300);
    QCOMPARE(uploads().size(), before);
}

QTEST_GUILESS_MAIN(TestEventTrackerManager)
#include "tst_eventtrackermanager.moc"
