// Test helper for the event cache, run as a process of its own.
//   eventcache_claimer            waits for "go" on stdin, then claims batches until none is left,
//                                 without settling them, and prints every claimed batch id on a
//                                 line of its own.
//   eventcache_claimer hold NOW   claims one batch at claim time NOW (ms since the epoch), prints
//                                 its ids, then "claimed", and waits without settling it.
//   eventcache_claimer cycle NOW  claims and releases at claim time NOW again and again, forever,
//                                 after printing "cycling" once.
// The test ends the last two with SIGKILL.
#include "dctool/EventCache.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSqlDatabase>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

int claimUntilEmpty(QSqlDatabase &db)
{
    std::puts("ready");
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    int emptyRounds = 0;
    while (emptyRounds < 3) {
        EventCache::Claim claim;
        if (!EventCache::claimStoredEvents(db, now, &claim))
            return 2;
        emptyRounds = claim.batchIds.isEmpty() ? emptyRounds + 1 : 0;
        for (const QString &id : claim.batchIds)
            std::printf("%s\n", qPrintable(id));
    }
    std::fflush(stdout);
    return 0;
}

int claimAndHold(QSqlDatabase &db, qint64 now)
{
    EventCache::Claim claim;
    if (!EventCache::claimStoredEvents(db, now, &claim))
        return 2;
    for (const QString &id : claim.batchIds)
        std::printf("%s\n", qPrintable(id));
    std::puts("claimed");
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
    return 0;
}

int cycle(QSqlDatabase &db, qint64 now)
{
    std::puts("cycling");
    std::fflush(stdout);
    for (;;) {
        EventCache::Claim claim;
        if (!EventCache::claimStoredEvents(db, now, &claim))
            return 2;
        EventCache::releaseClaimedBatches(db, claim.batchIds, claim.leaseToken);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qSetMessagePattern(QStringLiteral("%{if-warning}%{message}%{endif}"));
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    const qint64 now = args.value(2).toLongLong();
    int result = 1;
    {
        QSqlDatabase db;
        if (!EventCache::openConnection(QStringLiteral("TrackerDB"), &db))
            return 1;
        if (mode == QLatin1String("hold"))
            result = claimAndHold(db, now);
        else if (mode == QLatin1String("cycle"))
            result = cycle(db, now);
        else
            result = claimUntilEmpty(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("TrackerDB"));
    return result;
}
