// Claim cost of the event cache with 100,000 pending batches, against a baseline of the same
// number of primary-key lookups, and the query plan of the claim's selection.
#include "dctool/EventCache.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kBatches = 100000;
constexpr int kRounds = 200;

void fill(QSqlDatabase &db)
{
    QList<QJsonObject> events;
    events.reserve(kBatches);
    for (int i = 0; i < kBatches; ++i)
        events << QJsonObject{{"udid", "u"}, {"appid", "a"}, {"event_id", "bench"}, {"n", i}};
    EventCache::saveToDatabase(db, events);
}

void printPlan(QSqlDatabase &db)
{
    QSqlQuery plan(db);
    plan.prepare("EXPLAIN QUERY PLAN SELECT batch_id FROM event_cache_batches WHERE state = 0 OR lease_expire_ms <= ? ORDER BY batch_id LIMIT 10");
    plan.addBindValue(QDateTime::currentMSecsSinceEpoch());
    plan.exec();
    std::printf("claim selection plan:\n");
    while (plan.next())
        std::printf("  %s\n", qPrintable(plan.value(3).toString()));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("APPDATA", dir.path().toLocal8Bit());
    qSetMessagePattern("%{if-warning}%{message}%{endif}");
    {
        QSqlDatabase db;
        if (!EventCache::openConnection("TrackerDB", &db))
            return 1;
        fill(db);
        printPlan(db);

        QElapsedTimer timer;
        timer.start();
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (int i = 0; i < kRounds; ++i) {
            EventCache::Claim claim;
            EventCache::claimStoredEvents(db, now, &claim);
            EventCache::releaseClaimedBatches(db, claim.batchIds, claim.leaseToken);
        }
        const double claimUs = timer.nsecsElapsed() / 1000.0 / kRounds;

        timer.restart();
        for (int i = 0; i < kRounds; ++i) {
            QSqlQuery lookup(db);
            lookup.prepare("SELECT state FROM event_cache_batches WHERE batch_id = ?");
            lookup.addBindValue(i + 1);
            lookup.exec();
            lookup.next();
        }
        const double lookupUs = timer.nsecsElapsed() / 1000.0 / kRounds;

        // The selection alone, first with every batch pending, then with the first half leased
        // (the rows a rowid-order scan has to step over before it finds ten pending ones).
        auto selectUs = [&db, now] {
            QElapsedTimer t;
            t.start();
            for (int i = 0; i < kRounds; ++i) {
                QSqlQuery select(db);
                select.prepare("SELECT batch_id FROM event_cache_batches WHERE state = 0 OR lease_expire_ms <= ? ORDER BY batch_id LIMIT 10");
                select.addBindValue(now);
                select.exec();
                while (select.next()) {
                }
            }
            return t.nsecsElapsed() / 1000.0 / kRounds;
        };
        const double pendingUs = selectUs();
        QSqlQuery lease(db);
        lease.exec(QString("UPDATE event_cache_batches SET state = 1, lease_token = 'x', lease_expire_ms = %1 WHERE batch_id <= %2")
                       .arg(now + EventCache::kLeaseMs).arg(kBatches / 2));
        const double halfLeasedUs = selectUs();
        std::printf("selection only: all pending %.1f us (ratio %.1f), first half leased %.1f us (ratio %.1f)\n",
                    pendingUs, pendingUs / lookupUs, halfLeasedUs, halfLeasedUs / lookupUs);
        std::printf("claim+release of 10 of %d batches: %.1f us; primary-key lookup baseline: %.1f us; ratio %.1f\n",
                    kBatches, claimUs, lookupUs, claimUs / lookupUs);
        db.close();
    }
    QSqlDatabase::removeDatabase("TrackerDB");
    return 0;
}
