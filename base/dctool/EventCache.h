#pragma once

#include "groundkit_global.h"

#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

// The event cache "event_cache.db": events that could not be uploaded, kept in an SQLite file
// that every program of the suite shares, one batch row per event plus one row per key, and
// handed out again in leased batches so that two processes never upload one batch at once.
// Every operation works on a connection opened by the calling thread.
class GROUNDKIT_EXPORT EventCache
{
public:
    static constexpr int kMaxBatchesPerClaim = 10;
    static constexpr qint64 kLeaseMs = 60000;

    // The process-wide switch (on by default). Off: nothing is opened or stored.
    static bool enabled();
    static void setEnabled(bool enabled);

    // "<APPDATA or generic data location>/VeldmarkLauncherGlobal/EventCache/event_cache.db";
    // the folder is created.
    static QString eventCacheDbPath();
    static void applyEventCachePragmas(QSqlDatabase &db);
    static bool ensureEventCacheSchema(QSqlDatabase &db);
    static bool beginImmediateTransaction(QSqlDatabase &db);
    static void rollbackTransaction(QSqlDatabase &db);

    // Adds a connection of that name on the cache file, opens it and brings the schema up to
    // date. The caller's thread owns it. False (with a warning of the given tag) on failure.
    static bool openConnection(const QString &connectionName, QSqlDatabase *db);

    // Stores the events that carry the required fields, all of them or none, in one
    // transaction on the tracker's connection. True when stored or when nothing was left.
    static bool saveToDatabase(QSqlDatabase &db, const QList<QJsonObject> &events);
    // The same through a connection of its own, opened and removed within the call.
    static bool persistJsonBatchToCacheDb(const char *connectionName, const QList<QJsonObject> &batch);

    // A claim of at most ten pending or expired batches under a fresh token, for kLeaseMs.
    struct Claim
    {
        QList<QJsonObject> events;
        QStringList batchIds;
        QString leaseToken;
    };
    // nowMs: wall-clock milliseconds since the epoch (injected by tests).
    static bool claimStoredEvents(QSqlDatabase &db, qint64 nowMs, Claim *claim);
    static void releaseClaimedBatches(QSqlDatabase &db, const QStringList &batchIds, const QString &leaseToken);
    static void removeClaimedBatches(QSqlDatabase &db, const QStringList &batchIds, const QString &leaseToken);

    // The statements of the claim, the release and the removal (each selects by index or key;
    // the benchmark and the plan tests run them as they are).
    static QString claimPendingSql();
    static QString claimExpiredSql();
    static QString releaseSql(int batchCount);
    static QString removeRowsSql(int batchCount);
    static QString removeBatchesSql(int batchCount);

    // The value encoding of the key rows.
    static QString getVariantType(const QVariant &value);
    static QMetaType::Type getVariantType(const QString &typeName);
};
