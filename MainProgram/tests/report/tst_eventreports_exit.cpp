#include "Report/AppLifecycleReports.h"
#include "Report/HomeEventReports.h"

#include "dctool/NxSDKEventTrackerManager.h"

#include "TestEnvironment.h"

#include <QtTest>

#include <memory>

// The close report through the real event-tracking front end: it switches the front end into
// exit mode, after which reports only queue.
class TestEventReportsExit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void onExitReportStopsLaterFlushes();

private:
    std::unique_ptr<TestEnvironment> m_env;
};

void TestEventReportsExit::initTestCase()
{
    m_env = std::make_unique<TestEnvironment>();
    NxSDKEventTrackerManager::setRealtimeUploadEnabled(true);
}

void TestEventReportsExit::cleanupTestCase()
{
    NxSDKEventTrackerManager::instance().shutdown();
    NxSDKEventTrackerManager::setRealtimeUploadEnabled(false);
}

void TestEventReportsExit::onExitReportStopsLaterFlushes()
{
    NxSDKEventTrackerManager &manager = NxSDKEventTrackerManager::instance();
    // Before the close report, real-time mode hands each report to the tracker as soon as it
    // is ready.
    reportHomeExplore();
    QTRY_COMPARE_WITH_TIMEOUT(manager.pendingCount(), 0, 20000);

    reportAppLifecycleLoadStepOnExit(300);
    QCOMPARE(manager.pendingCount(), 1);
    reportHomeExplore();
    QCOMPARE(manager.pendingCount(), 2);
    // Nothing takes the queue away by itself any more, not even with the event loop running.
    QTest::qWait(200);
    QCOMPARE(manager.pendingCount(), 2);
}

QTEST_GUILESS_MAIN(TestEventReportsExit)
#include "tst_eventreports_exit.moc"
