#include "TransferPacer.h"

#include <QtTest>

#include <vector>

namespace {

using Clock = TransferPacer::Clock;
using std::chrono::milliseconds;

constexpr uint64_t MiB = 1048576;
constexpr size_t kChunk = 16384;

// Greedy transfers on a fake clock: every millisecond each member accepts chunks until the
// bucket refuses. A member with a period wants at most one chunk every period milliseconds.
struct Run
{
    TransferPacer &pacer;
    Clock::time_point now;
    std::vector<TransferPacer::Member> members;
    std::vector<uint64_t> received;
    std::vector<int64_t> periodMs;
    int64_t elapsedMs = 0;

    void add()
    {
        members.push_back(pacer.join(now));
        received.push_back(0);
        periodMs.push_back(0);
    }
    void step(milliseconds span)
    {
        for (int64_t ms = 0; ms < span.count(); ++ms) {
            now += milliseconds(1);
            ++elapsedMs;
            for (size_t i = 0; i < members.size(); ++i) {
                if (periodMs[i] > 0) {
                    if (elapsedMs % periodMs[i] == 0 && pacer.take(members[i], kChunk, now))
                        received[i] += kChunk;
                    continue;
                }
                while (pacer.take(members[i], kChunk, now))
                    received[i] += kChunk;
            }
        }
    }
    void reset() { std::fill(received.begin(), received.end(), 0); }
};

// A pacer with the given limit from the fake clock's start, and a run of that many greedy
// members joined then.
struct PacedRun
{
    PacedRun(uint64_t limit, int members)
        : pacer(Clock::time_point())
        , run{pacer, Clock::time_point(), {}, {}, {}}
    {
        pacer.setLimit(limit, run.now);
        for (int i = 0; i < members; ++i)
            run.add();
    }
    TransferPacer pacer;
    Run run;
};

// The most a pacer may be off over any stretch: its burst and one chunk of debt per member.
uint64_t slack(uint64_t limit, size_t members)
{
    return TransferPacer::burstFor(limit) + members * kChunk + kChunk;
}

} // namespace

class TestTransferPacer : public QObject
{
    Q_OBJECT

private slots:
    // A chunk is charged when taken; the member then waits until the limit has paid for it.
    void tokensPayForChunks()
    {
        const Clock::time_point start;
        TransferPacer pacer(start);
        pacer.setLimit(MiB, start);
        const auto member = pacer.join(start);
        QVERIFY(pacer.take(member, 65536, start));
        QCOMPARE(pacer.tokens(member, start), -65536.0);
        QVERIFY(!pacer.take(member, 1, start));
        QCOMPARE(pacer.waitFor(member, start), Clock::duration(std::chrono::microseconds(62500)));
        const auto half = start + std::chrono::microseconds(31250);
        QVERIFY(!pacer.take(member, 1, half));
        QCOMPARE(pacer.tokens(member, half), -32768.0);
        const auto paid = start + std::chrono::microseconds(62500);
        QCOMPARE(pacer.waitFor(member, paid), Clock::duration::zero());
        QVERIFY(pacer.take(member, 1, paid));
    }

    // However long the transfers were idle, what they may take at once is the burst (at most a
    // few hundred KiB) and one chunk each.
    void burstIsBounded_data()
    {
        QTest::addColumn<quint64>("limit");
        QTest::addColumn<int>("members");
        for (uint64_t limit : {2 * MiB, 8 * MiB, 32 * MiB, 1000 * MiB})
            for (int members : {1, 4})
                QTest::newRow(qPrintable(QString("%1 MiB/s, %2").arg(limit / MiB).arg(members))) << quint64(limit)
                                                                                                  << members;
    }
    void burstIsBounded()
    {
        QFETCH(quint64, limit);
        QFETCH(int, members);
        PacedRun paced(limit, members);
        TransferPacer &pacer = paced.pacer;
        Run &run = paced.run;
        run.now += std::chrono::seconds(10);
        uint64_t burst = 0;
        for (auto member : run.members)
            while (pacer.take(member, kChunk, run.now))
                burst += kChunk;
        QVERIFY(TransferPacer::burstFor(limit) <= 256 * 1024);
        QVERIFY2(burst <= TransferPacer::burstFor(limit) + members * kChunk, qPrintable(QString::number(burst)));
        QVERIFY(burst >= TransferPacer::burstFor(limit));
    }

    // A transfer that starts under a limit gets no more than the limit from its first byte.
    void firstSecondHoldsTheLimit_data()
    {
        QTest::addColumn<quint64>("limit");
        for (uint64_t limit : {2 * MiB, 8 * MiB, 32 * MiB})
            QTest::newRow(qPrintable(QString("%1 MiB/s").arg(limit / MiB))) << quint64(limit);
    }
    void firstSecondHoldsTheLimit()
    {
        QFETCH(quint64, limit);
        PacedRun paced(limit, 1);
        Run &run = paced.run;
        run.step(milliseconds(100));
        QVERIFY2(run.received[0] <= limit / 10 + slack(limit, 1), qPrintable(QString::number(run.received[0])));
        run.step(milliseconds(900));
        QVERIFY2(run.received[0] <= limit + slack(limit, 1), qPrintable(QString::number(run.received[0])));
        QVERIFY(run.received[0] + slack(limit, 1) >= limit);
    }

    // Greedy transfers share the limit evenly, and together they take the limit.
    void fairShare_data()
    {
        QTest::addColumn<quint64>("limit");
        QTest::addColumn<int>("members");
        for (int members : {1, 4, 5})
            for (uint64_t limit : {2 * MiB, 32 * MiB})
                QTest::newRow(qPrintable(QString("%1 at %2 MiB/s").arg(members).arg(limit / MiB))) << quint64(limit)
                                                                                                  << members;
    }
    void fairShare()
    {
        QFETCH(quint64, limit);
        QFETCH(int, members);
        PacedRun paced(limit, members);
        Run &run = paced.run;
        run.step(milliseconds(5000));
        const uint64_t expected = limit * 5 / uint64_t(members);
        uint64_t total = 0;
        for (uint64_t got : run.received) {
            QVERIFY2(got + slack(limit, 1) >= expected && got <= expected + slack(limit, 1),
                     qPrintable(QString("%1 of %2").arg(got).arg(expected)));
            total += got;
        }
        QVERIFY(total <= limit * 5 + slack(limit, size_t(members)));
        QVERIFY(total + slack(limit, size_t(members)) >= limit * 5);
    }

    // A fifth transfer taken while four run: from then on each of the five gets a fifth.
    void fifthTakenWhileFourRun()
    {
        const uint64_t limit = 8 * MiB;
        PacedRun paced(limit, 4);
        Run &run = paced.run;
        run.step(milliseconds(3000));
        for (uint64_t got : run.received)
            QVERIFY(got + slack(limit, 1) >= limit * 3 / 4 && got <= limit * 3 / 4 + slack(limit, 1));
        run.add();
        run.reset();
        run.step(milliseconds(5000));
        uint64_t total = 0;
        for (uint64_t got : run.received) {
            QVERIFY2(got + slack(limit, 1) >= limit && got <= limit + slack(limit, 1), qPrintable(QString::number(got)));
            total += got;
        }
        QVERIFY(total <= limit * 5 + slack(limit, 5));
    }

    // A transfer that wants less than its share leaves the rest to the others; one that ends
    // leaves its share to those still running.
    void unusedShareGoesToTheOthers()
    {
        const uint64_t limit = 4 * MiB;
        PacedRun paced(limit, 2);
        TransferPacer &pacer = paced.pacer;
        Run &run = paced.run;
        run.periodMs[0] = 16; // one chunk per 16 ms: 1 MiB/s
        run.step(milliseconds(4000));
        QVERIFY2(run.received[1] + slack(limit, 2) >= 3 * MiB * 4, qPrintable(QString::number(run.received[1])));
        QVERIFY(run.received[0] + run.received[1] <= limit * 4 + slack(limit, 2));
        pacer.leave(run.members[0], run.now);
        run.members.erase(run.members.begin());
        run.received.erase(run.received.begin());
        run.periodMs.erase(run.periodMs.begin());
        run.reset();
        run.step(milliseconds(2000));
        QVERIFY(run.received[0] + slack(limit, 1) >= limit * 2 && run.received[0] <= limit * 2 + slack(limit, 1));
    }

    // A limit changed while transfers run applies from the change on, lowered or raised.
    void limitChangedWhileRunning_data()
    {
        QTest::addColumn<quint64>("before");
        QTest::addColumn<quint64>("after");
        QTest::newRow("lowered") << quint64(32 * MiB) << quint64(2 * MiB);
        QTest::newRow("raised") << quint64(2 * MiB) << quint64(8 * MiB);
        QTest::newRow("set during an unlimited run") << quint64(0) << quint64(8 * MiB);
    }
    void limitChangedWhileRunning()
    {
        QFETCH(quint64, before);
        QFETCH(quint64, after);
        PacedRun paced(before, 4);
        TransferPacer &pacer = paced.pacer;
        Run &run = paced.run;
        // Unlimited, a greedy member would never stop: each takes a chunk a millisecond then.
        if (before == 0)
            std::fill(run.periodMs.begin(), run.periodMs.end(), 1);
        run.step(milliseconds(1000));
        pacer.setLimit(after, run.now);
        std::fill(run.periodMs.begin(), run.periodMs.end(), 0);
        run.reset();
        run.step(milliseconds(4000));
        uint64_t total = 0;
        for (uint64_t got : run.received)
            total += got;
        // The transfers may still pay off the debt of their last chunk under the old limit.
        QVERIFY2(total <= after * 4 + slack(after, 4), qPrintable(QString::number(total)));
        QVERIFY2(total + slack(after, 4) + 4 * kChunk >= after * 4, qPrintable(QString::number(total)));
    }

    // Without a limit every chunk is taken at once and nobody waits.
    void noLimit()
    {
        const Clock::time_point start;
        TransferPacer pacer(start);
        const auto member = pacer.join(start);
        for (int i = 0; i < 10000; ++i)
            QVERIFY(pacer.take(member, 1048576, start));
        QCOMPARE(pacer.waitFor(member, start), Clock::duration::zero());
        pacer.setLimit(MiB, start);
        QVERIFY(pacer.take(member, 1048576, start));
        QVERIFY(!pacer.take(member, 1, start));
        // Lifting the limit forgives the debt.
        pacer.setLimit(0, start);
        QVERIFY(pacer.take(member, 1, start));
        pacer.setLimit(MiB, start);
        QVERIFY(pacer.take(member, 1, start));
    }
};

QTEST_GUILESS_MAIN(TestTransferPacer)
#include "tst_transferpacer.moc"
