// Claim and release cost of the event cache at 100,000 batches: the statements the cache runs
// (two index-driven selections, release by batch id and token) beside the
// forms they replaced (one selection over "pending or expired", release by token alone) and a
// primary-key lookup, with the query plan of each; then whole claims and releases beside two
// peers: two one-row write transactions (the least a claim and a release can write), and the
// claim's and the release's own statements stepped bare through SQLite (what is left when the
// cache adds nothing: no JSON, no log, no token). After each block the thread goes back to its
// event loop once, as a tracker does after a flush tick; what that costs (the write-ahead log's
// checkpoint the block asked for) is printed apart.
#include "dctool/EventCache.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QSqlDriver>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

constexpr int kBatches = 100000;
constexpr int kRounds = 200;
constexpr int kBlocks = 9;

const char kScanSelection[] =
    "SELECT batch_id FROM event_cache_batches WHERE state = 0 OR lease_expire_ms <= ? ORDER BY batch_id LIMIT 10";
const char kReleaseByToken[] =
    "UPDATE event_cache_batches SET state = 0, lease_token = NULL, lease_expire_ms = 0 WHERE lease_token = ?";
const char kLookup[] = "SELECT state FROM event_cache_batches WHERE batch_id = ?";

struct Cost
{
    double wallUs = 0;
    double cpuUs = 0;
};

double threadCpuUs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e6 + now.tv_nsec / 1e3;
}

// Wall and thread CPU microseconds per run of the work, over one block of rounds.
Cost timeBlock(const std::function<void()> &work)
{
    QElapsedTimer timer;
    const double cpuStart = threadCpuUs();
    timer.start();
    for (int i = 0; i < kRounds; ++i)
        work();
    return {timer.nsecsElapsed() / 1000.0 / kRounds, (threadCpuUs() - cpuStart) / kRounds};
}

// What the thread does when it is back in its event loop after a block (the write-ahead log's
// checkpoint the block's commits asked for), per round of the block.
Cost timeIdle()
{
    QElapsedTimer timer;
    const double cpuStart = threadCpuUs();
    timer.start();
    QCoreApplication::processEvents();
    return {timer.nsecsElapsed() / 1000.0 / kRounds, (threadCpuUs() - cpuStart) / kRounds};
}

Cost sum(const std::vector<Cost> &costs)
{
    Cost total;
    for (const Cost &cost : costs) {
        total.wallUs += cost.wallUs;
        total.cpuUs += cost.cpuUs;
    }
    return total;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

Cost medianCost(const std::vector<Cost> &costs)
{
    std::vector<double> wall, cpu;
    for (const Cost &cost : costs) {
        wall.push_back(cost.wallUs);
        cpu.push_back(cost.cpuUs);
    }
    return {median(wall), median(cpu)};
}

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

// The claim and the release as bare SQLite statements on the cache's own connection, prepared
// once: begin, the two selections, the lease, the key rows read as text, commit, release.
class BareClaim
{
public:
    explicit BareClaim(QSqlDatabase &db)
        : m_db(*static_cast<sqlite3 *const *>(db.driver()->handle().constData()))
    {
        const QString marks = "?,?,?,?,?,?,?,?,?,?";
        m_begin = prepare("BEGIN IMMEDIATE TRANSACTION");
        m_pending = prepare(EventCache::claimPendingSql());
        m_expired = prepare(EventCache::claimExpiredSql());
        m_lease = prepare("UPDATE event_cache_batches SET state = 1, lease_token = ?, lease_expire_ms = ? WHERE batch_id IN ("
                          + marks + ") AND (state = 0 OR lease_expire_ms <= ?)");
        m_read = prepare("SELECT group_id, key, value, type_name FROM event_cache WHERE group_id IN (" + marks
                         + ") ORDER BY group_id, id");
        m_commit = prepare("COMMIT");
        m_release = prepare(EventCache::releaseSql(10));
    }
    ~BareClaim()
    {
        for (sqlite3_stmt *statement : {m_begin, m_pending, m_expired, m_lease, m_read, m_commit, m_release})
            sqlite3_finalize(statement);
    }

    // One claim of ten and its release at that time; the number of key rows read.
    int run(qint64 now)
    {
        step(m_begin);
        qint64 ids[10];
        int found = 0;
        while (sqlite3_step(m_pending) == SQLITE_ROW && found < 10)
            ids[found++] = sqlite3_column_int64(m_pending, 0);
        sqlite3_reset(m_pending);
        sqlite3_bind_int64(m_expired, 1, now);
        step(m_expired);
        const QByteArray token = QByteArray::number(++m_claims).rightJustified(36, '0');
        sqlite3_bind_text(m_lease, 1, token.constData(), int(token.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(m_lease, 2, now + EventCache::kLeaseMs);
        for (int i = 0; i < 10; ++i)
            sqlite3_bind_int64(m_lease, 3 + i, ids[i]);
        sqlite3_bind_int64(m_lease, 13, now);
        step(m_lease);
        for (int i = 0; i < 10; ++i)
            sqlite3_bind_int64(m_read, 1 + i, ids[i]);
        int rows = 0;
        while (sqlite3_step(m_read) == SQLITE_ROW) {
            for (int column = 1; column < 4; ++column)
                sqlite3_column_text(m_read, column);
            ++rows;
        }
        sqlite3_reset(m_read);
        step(m_commit);
        for (int i = 0; i < 10; ++i)
            sqlite3_bind_int64(m_release, 1 + i, ids[i]);
        sqlite3_bind_text(m_release, 11, token.constData(), int(token.size()), SQLITE_TRANSIENT);
        step(m_release);
        return rows;
    }

private:
    sqlite3_stmt *prepare(const QString &sql)
    {
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v3(m_db, sql.toUtf8().constData(), -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
        return statement;
    }
    static void step(sqlite3_stmt *statement)
    {
        while (sqlite3_step(statement) == SQLITE_ROW) {
        }
        sqlite3_reset(statement);
    }

    sqlite3 *m_db;
    sqlite3_stmt *m_begin, *m_pending, *m_expired, *m_lease, *m_read, *m_commit, *m_release;
    qint64 m_claims = 0;
};

struct Ratio
{
    double wall;
    double cpu;
};

// Medians of the paired ratios of two series of blocks run in turn.
Ratio pairedRatio(const std::vector<Cost> &ours, const std::vector<Cost> &theirs)
{
    std::vector<double> wall, cpu;
    for (size_t block = 0; block < ours.size(); ++block) {
        wall.push_back(ours[block].wallUs / theirs[block].wallUs);
        cpu.push_back(ours[block].cpuUs / theirs[block].cpuUs);
    }
    return {median(wall), median(cpu)};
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

        // A whole claim and its release, as one flush tick that cannot send runs them, in blocks
        // that alternate with blocks of the peer: two one-row write transactions on the same
        // file (the least a claim and a release can write). The machine is shared: wall and
        // thread CPU time are both printed, as medians, with the paired ratios.
        QStringList lastIds;
        QString lastToken;
        QSqlQuery begin(db), touch(db), commit(db);
        begin.prepare("BEGIN IMMEDIATE TRANSACTION");
        touch.prepare(QString("UPDATE event_cache_batches SET lease_expire_ms = lease_expire_ms WHERE batch_id = %1").arg(kBatches));
        commit.prepare("COMMIT");
        const auto claimAndRelease = [&] {
            EventCache::Claim claim;
            EventCache::claimStoredEvents(db, now, &claim);
            EventCache::releaseClaimedBatches(db, claim.batchIds, claim.leaseToken);
            lastIds = claim.batchIds;
            lastToken = claim.leaseToken;
        };
        const auto peer = [&] {
            begin.exec();
            touch.exec();
            commit.exec();
            touch.exec();
        };
        std::vector<Cost> ours, theirs, bare, oursIdle, theirsIdle, bareIdle;
        int bareRows = 0;
        {
            BareClaim bareClaim(db);
            const auto bareClaimAndRelease = [&] { bareRows = bareClaim.run(now); };
            timeIdle();
            for (int block = 0; block < kBlocks; ++block) {
                ours.push_back(timeBlock(claimAndRelease));
                oursIdle.push_back(timeIdle());
                theirs.push_back(timeBlock(peer));
                theirsIdle.push_back(timeIdle());
                bare.push_back(timeBlock(bareClaimAndRelease));
                bareIdle.push_back(timeIdle());
            }
        }
        const Cost claimRelease = medianCost(ours);
        const Cost floor = medianCost(theirs);
        const Cost bareCost = medianCost(bare);
        const Ratio toPeer = pairedRatio(ours, theirs);
        const Ratio toBare = pairedRatio(ours, bare);
        std::printf("\nclaim+release of 10 of %d batches (%d key rows), %d alternating blocks of %d, medians:\n", kBatches,
                    bareRows, kBlocks, kRounds);
        std::printf("  %-38s %9s %9s\n", "", "wall us", "cpu us");
        std::printf("  %-38s %9.1f %9.1f   (goal < 100 us)\n", "claim+release", claimRelease.wallUs, claimRelease.cpuUs);
        std::printf("  %-38s %9.1f %9.1f\n", "peer: two one-row write txns", floor.wallUs, floor.cpuUs);
        std::printf("  %-38s %9.1f %9.1f\n", "peer: the same statements, bare SQLite", bareCost.wallUs, bareCost.cpuUs);
        std::printf("  %-38s %9.2f %9.2f   (goal: claim+release < 100 us, shown above)\n", "ratio claim+release / write txns",
                    toPeer.wall, toPeer.cpu);
        std::printf("  %-38s %9.2f %9.2f   (goal: claim+release < 100 us, shown above)\n", "ratio claim+release / bare SQLite",
                    toBare.wall, toBare.cpu);
        // Means, not medians: a block asks for one checkpoint or none.
        const auto mean = [](const std::vector<Cost> &costs) {
            const Cost total = sum(costs);
            return Cost{total.wallUs / costs.size(), total.cpuUs / costs.size()};
        };
        const Cost idle = mean(oursIdle), theirIdle = mean(theirsIdle), bareIdleCost = mean(bareIdle);
        std::printf("then back in the event loop (the log's checkpoint), per round, mean of the blocks:\n");
        std::printf("  %-38s %9.1f %9.1f\n", "after claim+release", idle.wallUs, idle.cpuUs);
        std::printf("  %-38s %9.1f %9.1f\n", "after two one-row write txns", theirIdle.wallUs, theirIdle.cpuUs);
        std::printf("  %-38s %9.1f %9.1f\n", "after the bare statements", bareIdleCost.wallUs, bareIdleCost.cpuUs);
        QVariantList releaseBinds;
        for (const QString &id : lastIds)
            releaseBinds << id.toLongLong();
        releaseBinds << lastToken;
        const double release = timeStatement(db, EventCache::releaseSql(int(lastIds.size())),
                                             [&releaseBinds](int) { return releaseBinds; });
        const double releaseByToken = timeStatement(db, kReleaseByToken, [&lastToken](int) { return QVariantList{lastToken}; });
        std::printf("release: by batch ids and token %.1f us (was by token alone %.1f us)\n", release, releaseByToken);
        db.close();
    }
    QSqlDatabase::removeDatabase("TrackerDB");
    return 0;
}
