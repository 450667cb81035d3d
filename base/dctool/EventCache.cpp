#include "dctool/EventCache.h"

#include "dctool/EventCacheStatements.h"
#include "dctool/EventJson.h"
#include "platform/PlatformPaths.h"

#include <QDebug>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <algorithm>

#include <atomic>

namespace {

std::atomic<bool> g_cacheEnabled{true};

// The encoded form of one JSON value: what is bound as "value" and its "type_name".
struct EncodedValue
{
    QVariant value;
    QString typeName;
};

EncodedValue encodeValue(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Array:
        return {QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)), QStringLiteral("json_array")};
    case QJsonValue::Object:
        return {QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact)), QStringLiteral("json_object")};
    default: {
        const QVariant variant = value.toVariant();
        return {variant, EventCache::getVariantType(variant)};
    }
    }
}

QJsonValue decodeValue(const QVariant &stored, const QString &typeName)
{
    if (typeName == QLatin1String("json_array"))
        return QJsonDocument::fromJson(stored.toString().toUtf8()).array();
    if (typeName == QLatin1String("json_object"))
        return QJsonDocument::fromJson(stored.toString().toUtf8()).object();
    if (typeName == QLatin1String("int"))
        return stored.toInt();
    if (typeName == QLatin1String("double"))
        return stored.toDouble();
    if (typeName == QLatin1String("bool"))
        return QVariant(stored.toString()).toBool();
    if (typeName == QLatin1String("longlong"))
        return stored.toLongLong();
    return stored.toString();
}

QString placeholders(qsizetype count)
{
    QStringList marks;
    for (qsizetype i = 0; i < count; ++i)
        marks << QStringLiteral("?");
    return marks.join(QLatin1Char(','));
}

// Stores the events inside an open transaction; on failure logs with the caller's texts and
// rolls back.
bool insertEvents(QSqlDatabase &db, const QList<QJsonObject> &events, const char *batchFailed, const char *insertFailed)
{
    // Both statements are prepared once for the whole list, not again for every event.
    QSqlQuery batch(db);
    batch.prepare(QStringLiteral("INSERT INTO event_cache_batches(state, lease_expire_ms) VALUES (0, 0)"));
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO event_cache (group_id, key, value, type_name) VALUES (?, ?, ?, ?)"));
    for (const QJsonObject &event : events) {
        if (!batch.exec()) {
            qWarning() << batchFailed << batch.lastError().text();
            EventCache::rollbackTransaction(db);
            return false;
        }
        const qint64 groupId = batch.lastInsertId().toLongLong();
        for (auto it = event.constBegin(); it != event.constEnd(); ++it) {
            const EncodedValue encoded = encodeValue(it.value());
            insert.bindValue(0, groupId);
            insert.bindValue(1, it.key());
            insert.bindValue(2, encoded.value);
            insert.bindValue(3, encoded.typeName);
            if (!insert.exec()) {
                qWarning() << insertFailed << insert.lastError().text();
                EventCache::rollbackTransaction(db);
                return false;
            }
        }
    }
    return true;
}

QVariantList idValues(const QStringList &ids)
{
    QVariantList values;
    values.reserve(ids.size());
    for (const QString &id : ids)
        values.append(id.toLongLong());
    return values;
}

// Runs one of the cache's statements on the connection's compiled set.
bool run(QSqlDatabase &db, const QString &sql, const QVariantList &binds = {}, QSqlQuery **query = nullptr)
{
    QSqlQuery *statement = nullptr;
    const bool ok = EventCacheStatements::of(db)->run(sql, binds, &statement);
    if (query)
        *query = statement;
    return ok;
}

// Appends the batch ids one selection yields.
bool selectBatchIds(QSqlDatabase &db, const QString &sql, const QVariantList &binds, QList<qint64> *ids)
{
    QSqlQuery *select = nullptr;
    if (!run(db, sql, binds, &select))
        return false;
    while (select->next())
        ids->append(select->value(0).toLongLong());
    select->finish();
    return true;
}

// One JSON object per claimed batch, rebuilt from its key rows in their order.
bool readClaimedEvents(QSqlDatabase &db, const QStringList &ids, QHash<qint64, QJsonObject> *objects)
{
    QSqlQuery *rows = nullptr;
    static const QString sql = QStringLiteral("SELECT group_id, key, value, type_name FROM event_cache WHERE group_id IN (%1) ORDER BY group_id, id");
    if (!run(db, sql.arg(placeholders(ids.size())), idValues(ids), &rows))
        return false;
    while (rows->next())
        (*objects)[rows->value(0).toLongLong()].insert(rows->value(1).toString(), decodeValue(rows->value(2), rows->value(3).toString()));
    rows->finish();
    return true;
}

bool commitOrRollBack(QSqlDatabase &db, const char *failure)
{
    QSqlQuery *commit = nullptr;
    if (run(db, QStringLiteral("COMMIT"), {}, &commit))
        return true;
    qWarning() << failure << commit->lastError().text();
    EventCache::rollbackTransaction(db);
    return false;
}

} // namespace

bool EventCache::enabled()
{
    return g_cacheEnabled.load(std::memory_order_relaxed);
}

void EventCache::setEnabled(bool enabled)
{
    g_cacheEnabled.store(enabled, std::memory_order_relaxed);
}

QString EventCache::eventCacheDbPath()
{
    const QString folder = QDir::cleanPath(PlatformPaths::appDataRoot() + QStringLiteral("/VeldmarkLauncherGlobal/EventCache"));
    QDir().mkpath(folder);
    return folder + QStringLiteral("/event_cache.db");
}

void EventCache::applyEventCachePragmas(QSqlDatabase &db)
{
    QSqlQuery query(db);
    query.exec(QStringLiteral("PRAGMA busy_timeout = 5000"));
    query.exec(QStringLiteral("PRAGMA journal_mode = WAL"));
    query.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
}

bool EventCache::ensureEventCacheSchema(QSqlDatabase &db)
{
    static const char *const statements[] = {
        "CREATE TABLE IF NOT EXISTS event_cache (id INTEGER PRIMARY KEY AUTOINCREMENT, group_id INTEGER NOT NULL, key TEXT, value TEXT, type_name TEXT)",
        "CREATE TABLE IF NOT EXISTS event_cache_batches (batch_id INTEGER PRIMARY KEY AUTOINCREMENT, state INTEGER NOT NULL DEFAULT 0, lease_token TEXT, lease_expire_ms INTEGER NOT NULL DEFAULT 0)",
        "CREATE INDEX IF NOT EXISTS idx_event_cache_batches_pending ON event_cache_batches(state, lease_expire_ms)",
        "CREATE INDEX IF NOT EXISTS idx_event_cache_group ON event_cache(group_id)",
        "INSERT OR IGNORE INTO event_cache_batches(batch_id, state, lease_expire_ms) SELECT DISTINCT group_id, 0, 0 FROM event_cache",
    };
    QSqlQuery query(db);
    for (const char *statement : statements) {
        if (!query.exec(QLatin1String(statement)))
            return false;
    }
    return true;
}

bool EventCache::beginImmediateTransaction(QSqlDatabase &db)
{
    return db.isOpen() && run(db, QStringLiteral("BEGIN IMMEDIATE TRANSACTION"));
}

void EventCache::rollbackTransaction(QSqlDatabase &db)
{
    if (db.isOpen())
        run(db, QStringLiteral("ROLLBACK"));
}

bool EventCache::openConnection(const QString &connectionName, QSqlDatabase *db)
{
    *db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db->setDatabaseName(eventCacheDbPath());
    if (!db->open())
        return false;
    applyEventCachePragmas(*db);
    if (!ensureEventCacheSchema(*db)) {
        db->close();
        return false;
    }
    return true;
}

bool EventCache::saveToDatabase(QSqlDatabase &db, const QList<QJsonObject> &events)
{
    if (!enabled())
        return false;
    const QList<QJsonObject> kept = EventJson::filterEventsWithRequiredFields(events);
    if (kept.isEmpty())
        return true;
    if (!db.isOpen() || !beginImmediateTransaction(db)) {
        qWarning() << "[DCTracker] saveToDatabase-begin failed:" << db.lastError().text();
        return false;
    }
    if (!insertEvents(db, kept, "[DCTracker] saveToDatabase-create batch failed:", "[DCTracker] saveToDatabase-insert failed:"))
        return false;
    if (!commitOrRollBack(db, "[DCTracker] saveToDatabase-commit failed:"))
        return false;
    qInfo() << "[DCTracker] cached failed upload, event_count=" << kept.size();
    return true;
}

bool EventCache::persistJsonBatchToCacheDb(const char *connectionName, const QList<QJsonObject> &batch)
{
    if (!enabled())
        return false;
    if (batch.isEmpty())
        return true;
    const QList<QJsonObject> kept = EventJson::filterEventsWithRequiredFields(batch);
    if (kept.isEmpty())
        return true;
    if (!connectionName || !*connectionName) {
        qWarning() << "[DCTracker] persistJsonBatchToCacheDb: invalid connection name";
        return false;
    }
    const QString name = QString::fromUtf8(connectionName);
    if (QSqlDatabase::contains(name))
        QSqlDatabase::removeDatabase(name);
    bool stored = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(eventCacheDbPath());
        if (!db.open()) {
            qWarning() << "[DCTracker] persistJsonBatchToCacheDb-open failed:" << db.lastError().text();
        } else {
            applyEventCachePragmas(db);
            if (!ensureEventCacheSchema(db) || !beginImmediateTransaction(db)) {
                qWarning() << "[DCTracker] persistJsonBatchToCacheDb begin transaction failed:" << db.lastError().text();
            } else {
                stored = insertEvents(db, kept, "[DCTracker] persistJsonBatchToCacheDb-create batch failed:",
                                      "[DCTracker] persistJsonBatchToCacheDb-insert failed")
                         && commitOrRollBack(db, "[DCTracker] persistJsonBatchToCacheDb-commit failed:");
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return stored;
}

// Pending batches always carry lease_expire_ms 0 (stored so, released so): each selection walks
// the (state, lease_expire_ms) index and stops after ten rows, however many rows are leased,
// instead of scanning the table; the claim merges the two by batch id.
QString EventCache::claimPendingSql()
{
    return QStringLiteral("SELECT batch_id FROM event_cache_batches WHERE state = 0 AND lease_expire_ms = 0 ORDER BY batch_id LIMIT %1")
        .arg(kMaxBatchesPerClaim);
}

QString EventCache::claimExpiredSql()
{
    return QStringLiteral("SELECT batch_id FROM event_cache_batches WHERE state = 1 AND lease_expire_ms <= ? ORDER BY batch_id LIMIT %1")
        .arg(kMaxBatchesPerClaim);
}

QString EventCache::releaseSql(int batchCount)
{
    return QStringLiteral("UPDATE event_cache_batches SET state = 0, lease_token = NULL, lease_expire_ms = 0 WHERE batch_id IN (%1) AND lease_token = ?")
        .arg(placeholders(batchCount));
}

QString EventCache::removeRowsSql(int batchCount)
{
    return QStringLiteral("DELETE FROM event_cache WHERE group_id IN (SELECT batch_id FROM event_cache_batches WHERE batch_id IN (%1) AND lease_token = ?)")
        .arg(placeholders(batchCount));
}

QString EventCache::removeBatchesSql(int batchCount)
{
    return QStringLiteral("DELETE FROM event_cache_batches WHERE batch_id IN (%1) AND lease_token = ?")
        .arg(placeholders(batchCount));
}

bool EventCache::claimStoredEvents(QSqlDatabase &db, qint64 nowMs, Claim *claim)
{
    if (!claim)
        return false;
    if (!beginImmediateTransaction(db))
        return false;
    QList<qint64> found;
    if (!selectBatchIds(db, claimPendingSql(), {}, &found) || !selectBatchIds(db, claimExpiredSql(), {nowMs}, &found)) {
        rollbackTransaction(db);
        return false;
    }
    std::sort(found.begin(), found.end());
    QStringList ids;
    for (qsizetype i = 0; i < found.size() && i < kMaxBatchesPerClaim; ++i)
        ids << QString::number(found.at(i));
    if (ids.isEmpty()) {
        claim->events.clear();
        claim->batchIds.clear();
        return commitOrRollBack(db, "[DCTracker] claim cached batches-commit failed:");
    }
    const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
    static const QString leaseSql = QStringLiteral(
        "UPDATE event_cache_batches SET state = 1, lease_token = ?, lease_expire_ms = ? WHERE batch_id IN (%1) AND (state = 0 OR lease_expire_ms <= ?)");
    QSqlQuery *lease = nullptr;
    const QVariantList leaseBinds = QVariantList{token, nowMs + kLeaseMs} + idValues(ids) + QVariantList{nowMs};
    if (!run(db, leaseSql.arg(placeholders(ids.size())), leaseBinds, &lease) || lease->numRowsAffected() != ids.size()) {
        rollbackTransaction(db);
        return false;
    }
    QHash<qint64, QJsonObject> objects;
    if (!readClaimedEvents(db, ids, &objects)) {
        rollbackTransaction(db);
        return false;
    }
    QList<QJsonObject> events;
    for (const QString &id : ids) {
        const QJsonObject object = objects.value(id.toLongLong());
        if (EventJson::hasRequiredEventFields(object))
            events.append(object);
        else
            qWarning() << "[DCTracker] discard cached event missing required fields, batch_id=" << id;
    }
    if (!commitOrRollBack(db, "[DCTracker] claim cached batches-commit failed:"))
        return false;
    claim->events = events;
    claim->batchIds = ids;
    claim->leaseToken = token;
    qInfo() << "[DCTracker] claimed cached batches, batch_ids=" << ids << "event_count=" << events.size();
    return true;
}

void EventCache::releaseClaimedBatches(QSqlDatabase &db, const QStringList &batchIds, const QString &leaseToken)
{
    if (batchIds.isEmpty() || leaseToken.isEmpty())
        return;
    QSqlQuery *release = nullptr;
    if (db.isOpen() && run(db, releaseSql(int(batchIds.size())), idValues(batchIds) + QVariantList{leaseToken}, &release))
        qInfo() << "[DCTracker] released cached batches for retry, batch_ids=" << batchIds;
    else
        qWarning() << "[DCTracker] release claimed batches failed:" << (release ? release->lastError().text() : db.lastError().text());
}

void EventCache::removeClaimedBatches(QSqlDatabase &db, const QStringList &batchIds, const QString &leaseToken)
{
    if (batchIds.isEmpty() || leaseToken.isEmpty())
        return;
    if (!beginImmediateTransaction(db))
        return;
    const QVariantList binds = idValues(batchIds) + QVariantList{leaseToken};
    QSqlQuery *rows = nullptr;
    bool ok = run(db, removeRowsSql(int(batchIds.size())), binds, &rows);
    QSqlError error = rows->lastError();
    if (ok) {
        QSqlQuery *batches = nullptr;
        ok = run(db, removeBatchesSql(int(batchIds.size())), binds, &batches);
        error = batches->lastError();
    }
    if (!ok) {
        qWarning() << "[DCTracker] remove claimed cached batches failed:" << error.text();
        rollbackTransaction(db);
        return;
    }
    if (commitOrRollBack(db, "[DCTracker] remove claimed cached batches-commit failed:"))
        qInfo() << "[DCTracker] removed uploaded cached batches, batch_ids=" << batchIds;
}

QString EventCache::getVariantType(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool: return QStringLiteral("bool");
    case QMetaType::Int: return QStringLiteral("int");
    case QMetaType::LongLong: return QStringLiteral("longlong");
    case QMetaType::Double: return QStringLiteral("double");
    case QMetaType::QString: return QStringLiteral("string");
    default:
        qWarning() << value << "has an unknown type";
        return QStringLiteral("string");
    }
}

QMetaType::Type EventCache::getVariantType(const QString &typeName)
{
    if (typeName == QLatin1String("int")) return QMetaType::Int;
    if (typeName == QLatin1String("double")) return QMetaType::Double;
    if (typeName == QLatin1String("bool")) return QMetaType::Bool;
    if (typeName == QLatin1String("longlong")) return QMetaType::LongLong;
    return QMetaType::QString;
}
