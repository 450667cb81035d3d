// Claim and release cost of the event cache at 100,000 batches: the statements the cache runs
// (two index-driven selections, release by batch id and token) beside the forms they replaced (one
// selection over "pending or expired", release by token alone) and a primary-key lookup, with
// the query plan of each.
#include "dctool/EventCache.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kBatches = 100000;
constexpr int kRounds = 200;
constexpr int kBlocks = 7;

const char kScanSelection[] =
    "SELECT batch_id FROM event_cache_batches WHERE state = 0 OR lease_expire_ms <= ? ORDER BY batch_id LIMIT 10";
const char kReleaseByToken[] =
    "UPDATE event_cache_batches SET state = 0, lease_token = NULL, lease_expire_ms = 0 WHERE lease_token = ?";
const char kLookup[] = "SELECT state FROM event_cache_batches WHERE batch_id = ?";

void fill(QSqlDatabase &db)
{
    QSqlQuery q(db);
    q.exec("BEGIN");
    q.exec(QString("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                   "INSERT INTO event_cache_batches(batch_id, state, lease_expire_ms) SELECT i, 0, 0 FROM n").arg(kBatches));
    q.exec("INSERT INTO event_cache(group_id, key, value, type_name) SELECT batch_id, k.key, 'v', 'string' "
           "FROM event_cache_batches, (SELECT 'udid' AS key UNION ALL SELECT 'appid' UNION ALL SELECT 'event_id') AS k");
    q.exec("COMMIT");
}

void printPlan(QSqlDatabase &db, const char *label, const QString &sql, const QVariantList &binds)
{
    QSqlQuery plan(db);
    plan.prepare("EXPLAIN QUERY PLAN " + sql);
    for (const QVariant &bind : binds)
        plan.addBindValue(bind);
    plan.exec();
    std::printf("plan of %s:\n", label);
    while (plan.next())
        std::printf("  %s\n", qPrintable(plan.value(3).toString()));
}

// Microseconds per run of one statement, prepared once, with the round's bind values.
double timeStatement(QSqlDatabase &db, const QString &sql, const std::function<QVariantList(int)> &binds)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(sql);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kRounds; ++i) {
        const QVariantList values = binds(i);
        for (int b = 0; b < values.size(); ++b)
            query.bindValue(b, values.at(b));
        query.exec();
        while (query.next()) {
        }
        query.finish();
    }
    return timer.nsecsElapsed() / 1000.0 / kRounds;
}

void compare(QSqlDatabase &db, const char *situation, qint64 now)
{
    const auto nowOnly = [now](int) { return QVariantList{now}; };
    const double lookup = timeStatement(db, kLookup, [](int i) { return QVariantList{i + 1}; });
    const double scan = timeStatement(db, kScanSelection, nowOnly);
    const double indexed = timeStatement(db, EventCache::claimPendingSql(), [](int) { return QVariantList{}; })
                           + timeStatement(db, EventCache::claimExpiredSql(), nowOnly);
    std::printf("%s: claim selection %.1f us (was %.1f us); primary-key lookup %.1f us\n", situation, indexed, scan, lookup);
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
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        printPlan(db, "the claim's pending selection", EventCache::claimPendingSql(), {});
        printPlan(db, "the claim's expired selection", EventCache::claimExpiredSql(), {now});
        printPlan(db, "the former selection", kScanSelection, {now});
        QVariantList ids;
        for (int i = 1; i <= 10; ++i)
            ids << i;
        printPlan(db, "the release", EventCache::releaseSql(10), ids + QVariantList{"t"});
        printPlan(db, "the former release", kReleaseByToken, {"t"});

        compare(db, "all pending", now);
        QSqlQuery lease(db);
        lease.exec(QString("UPDATE event_cache_batches SET state = 1, lease_token = 'x', lease_expire_ms = %1 WHERE batch_id <= %2")
                       .arg(now + EventCache::kLeaseMs).arg(kBatches / 2));
        compare(db, "first half leased", now);

        // A whole claim and its release, as one flush tick that cannot send runs them: the
        // median of several blocks, the machine being shared.
        QStringList lastIds;
        QString lastToken;
        std::vector<double> blocks;
        for (int block = 0; block < kBlocks; ++block) {
            QElapsedTimer timer;
            timer.start();
            for (int i = 0; i < kRounds; ++i) {
                EventCache::Claim claim;
                EventCache::claimStoredEvents(db, now, &claim);
                EventCache::releaseClaimedBatches(db, claim.batchIds, claim.leaseToken);
                lastIds = claim.batchIds;
                lastToken = claim.leaseToken;
            }
            blocks.push_back(timer.nsecsElapsed() / 1000.0 / kRounds);
        }
        std::sort(blocks.begin(), blocks.end());
        const double claimRelease = blocks[blocks.size() / 2];
        QVariantList releaseBinds;
        for (const QString &id : lastIds)
            releaseBinds << id.toLongLong();
        releaseBinds << lastToken;
        const double release = timeStatement(db, EventCache::releaseSql(int(lastIds.size())),
                                             [&releaseBinds](int) { return releaseBinds; });
        const double releaseByToken = timeStatement(db, kReleaseByToken, [&lastToken](int) { return QVariantList{lastToken}; });
        std::printf("claim+release of 10 of %d batches: %.1f us (median of %d blocks of %d; goal < 100 us)\n", kBatches,
                    claimRelease, kBlocks, kRounds);
        std::printf("release: by batch ids and token %.1f us (was by token alone %.1f us)\n", release, releaseByToken);
        db.close();
    }
    QSqlDatabase::removeDatabase("TrackerDB");
    return 0;
}
