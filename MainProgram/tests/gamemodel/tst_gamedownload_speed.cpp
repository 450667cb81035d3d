// The game model's progress and speed: the engine's reports as the model receives them on its
// thread, with the clock the test moves.
#include "GameModelFixture.h"

#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace {

constexpr qint64 kStart = 1'000'000;

} // namespace

class TestGameDownloadSpeed : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void reportWithoutTotalChangesNothing();
    void reportWithFewerBytesIsIgnored();
    void firstReportOnlyStamps();
    void equalBytesAddNoSampleButReport();
    void oneSampleStartingNowGivesZero();
    void reportsEvery100msEmitOncePer400ms();
    void oldSamplesArePruned();
    void idleTimerEmitsOnceAndStops();
    void crowdedWindowIsReported();
    void engineSpeedPassesUnchanged();

private:
    // One progress report at the given time.
    void report(qint64 atMs, qint64 received, qint64 total = 1'000'000);
    QList<qulonglong> speeds() const;
    QTimer *speedTimer() const { return m_fixture->model()->findChild<QTimer *>(QStringLiteral("speedTimer")); }

    std::unique_ptr<GameModelFixture> m_fixture;
    std::unique_ptr<QSignalSpy> m_progress;
    std::unique_ptr<QSignalSpy> m_speed;
};

void TestGameDownloadSpeed::init()
{
    m_fixture = std::make_unique<GameModelFixture>();
    GameStatusModel &model = m_fixture->makeModel();
    m_progress = std::make_unique<QSignalSpy>(&model, &GameStatusModel::downloadProgress);
    m_speed = std::make_unique<QSignalSpy>(&model, &GameStatusModel::downloadSpeed);
    // The engine's DownloadStarted stamps the last emission.
    m_fixture->nowMs = kStart;
    QVERIFY(QMetaObject::invokeMethod(&model, "onDownloadStarted", Qt::DirectConnection));
}

void TestGameDownloadSpeed::cleanup()
{
    m_speed.reset();
    m_progress.reset();
    m_fixture.reset();
}

void TestGameDownloadSpeed::report(qint64 atMs, qint64 received, qint64 total)
{
    m_fixture->nowMs = atMs;
    QVERIFY(QMetaObject::invokeMethod(m_fixture->model(), "onDownloadProgress", Qt::DirectConnection,
                                      Q_ARG(int64_t, received), Q_ARG(int64_t, total)));
}

QList<qulonglong> TestGameDownloadSpeed::speeds() const
{
    QList<qulonglong> values;
    for (const QList<QVariant> &emission : *m_speed)
        values.append(emission.at(0).toULongLong());
    return values;
}

void TestGameDownloadSpeed::reportWithoutTotalChangesNothing()
{
    report(kStart + 500, 1000, 0);
    QCOMPARE(m_progress->size(), 0);
    QCOMPARE(m_speed->size(), 0);
    QVERIFY(!speedTimer()->isActive());
}

void TestGameDownloadSpeed::reportWithFewerBytesIsIgnored()
{
    report(kStart + 100, 5000);
    report(kStart + 500, 4000);
    QCOMPARE(m_progress->size(), 1);
    QCOMPARE(m_speed->size(), 0);
    // The ignored report moved nothing: the next one samples from the first one's stamp.
    report(kStart + 600, 6000);
    QCOMPARE(speeds(), QList<qulonglong>{1000 * 1000 / 500});
}

void TestGameDownloadSpeed::firstReportOnlyStamps()
{
    report(kStart + 450, 8000);
    // Due for an emission, but the window has no sample yet.
    QCOMPARE(speeds(), QList<qulonglong>{0});
    QCOMPARE(m_progress->size(), 1);
    QCOMPARE(m_progress->first().at(0).toLongLong(), 8000);
    QVERIFY(speedTimer()->isActive());
}

void TestGameDownloadSpeed::equalBytesAddNoSampleButReport()
{
    report(kStart + 100, 1000);
    report(kStart + 200, 1000);
    report(kStart + 300, 2000); // one sample: 1000 bytes from 200 on
    report(kStart + 700, 2000); // no sample; emission due: 1000 bytes over 500 ms
    QCOMPARE(m_progress->size(), 4);
    QCOMPARE(speeds(), QList<qulonglong>{2000});
}

void TestGameDownloadSpeed::oneSampleStartingNowGivesZero()
{
    report(kStart + 500, 1000); // stamps 500; emits the empty window's 0
    report(kStart + 500, 3000); // a sample starting at 500, now 500
    report(kStart + 900, 3000); // due again: 2000 bytes over 400 ms
    QCOMPARE(speeds(), (QList<qulonglong>{0, 5000}));
    m_speed->clear();
    // Right at the start of the sample, the window gives 0.
    report(kStart + 1300, 3000);
    QCOMPARE(speeds(), QList<qulonglong>{2000 * 1000 / 800});
}

void TestGameDownloadSpeed::reportsEvery100msEmitOncePer400ms()
{
    QList<qint64> emittedAt;
    connect(m_fixture->model(), &GameStatusModel::downloadSpeed, this,
            [&] { emittedAt.append(m_fixture->nowMs - kStart); });
    for (int k = 1; k <= 20; ++k)
        report(kStart + 100 * k, 1000 * k);
    QCOMPARE(emittedAt, (QList<qint64>{400, 800, 1200, 1600, 2000}));
    // 1000 bytes every 100 ms.
    QCOMPARE(speeds(), (QList<qulonglong>{10000, 10000, 10000, 10000, 10000}));
    QCOMPARE(m_progress->size(), 20);
}

void TestGameDownloadSpeed::oldSamplesArePruned()
{
    for (int k = 1; k <= 10; ++k)
        report(kStart + 100 * k, 10000 * k);
    m_speed->clear();
    // A trickle almost four seconds later: the burst's samples (starting at 900 at the latest)
    // are older than 4000 ms and go; what stays is the trickle's sample from the last stamp.
    report(kStart + 4950, 100000 + 100);
    QCOMPARE(speeds(), QList<qulonglong>{100 * 1000 / 3950});
}

void TestGameDownloadSpeed::idleTimerEmitsOnceAndStops()
{
    report(kStart + 100, 1000);
    report(kStart + 300, 3000); // sample 2000 bytes from 100
    QCOMPARE(m_speed->size(), 0);
    QVERIFY(speedTimer()->isActive());
    // The engine goes quiet; a second later the timer fires once with the window's figure.
    m_fixture->nowMs = kStart + 1300;
    QTRY_COMPARE_WITH_TIMEOUT(m_speed->size(), 1, 10000);
    QCOMPARE(speeds(), QList<qulonglong>{2000 * 1000 / 1200});
    QVERIFY(!speedTimer()->isActive());
}

void TestGameDownloadSpeed::crowdedWindowIsReported()
{
    const QString warning = QStringLiteral(" m_downloadedMetas too much datas");
    for (int k = 1; k <= 201; ++k)
        report(kStart + 10 * k, 100 * k);
    QVERIFY(!m_fixture->log().contains(warning)); // 200 samples
    report(kStart + 2020, 100 * 202);
    QVERIFY(m_fixture->log().contains(warning));
    // All are kept: 201 samples of 100 bytes from 10 to 2020.
    m_speed->clear();
    report(kStart + 2400, 100 * 202);
    QCOMPARE(speeds(), QList<qulonglong>{qulonglong(201 * 100 * 1000.0 / 2390)});
}

void TestGameDownloadSpeed::engineSpeedPassesUnchanged()
{
    QVERIFY(QMetaObject::invokeMethod(m_fixture->model(), "onUpdateSpeed", Qt::DirectConnection,
                                      Q_ARG(uint64_t, uint64_t(123456789))));
    QCOMPARE(speeds(), QList<qulonglong>{123456789});
}

QTEST_MAIN(TestGameDownloadSpeed)
#include "tst_gamedownload_speed.moc"
