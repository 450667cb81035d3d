// Test helper: waits for "go" on stdin, then claims batches from the event cache until none is
// left, without settling them, and prints every claimed batch id on a line of its own.
#include "dctool/EventCache.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSqlDatabase>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    {
        QSqlDatabase db;
        if (!EventCache::openConnection(QStringLiteral("TrackerDB"), &db))
            return 1;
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
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("TrackerDB"));
    return 0;
}
